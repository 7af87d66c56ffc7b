#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace torvale {

// A failure that ends the running command; its text is shown to the user as it stands.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace failure_text {
inline constexpr std::string_view InvalidOperation = "Invalid floating point operation";
inline constexpr std::string_view DivisionByZero = "Floating point division by zero";
inline constexpr std::string_view Overflow = "Floating point overflow";
inline constexpr std::string_view LogFull = "RichEdit line insertion error";
inline constexpr std::string_view OutOfMemory = "out of memory";
} // namespace failure_text

[[noreturn]] void Fail(std::string_view text);

// The text of the exception being handled, for a caller on another thread or across a library
// boundary; call it only inside a catch block.
std::string CurrentExceptionText();

// The failure box ends its text with a period unless it already ends in "." or in a
// character that sorts below it.
std::string FailureBoxText(std::string_view text);

} // namespace torvale
