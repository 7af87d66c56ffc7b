/*
 * Throws the program's failures and turns whatever was caught back into text a user can read.
 */
#include "Failure.h"

#include <exception>
#include <new>

namespace torvale {

void Fail(std::string_view text)
{
    throw Failure(std::string(text));
}

std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return std::string(failure_text::OutOfMemory);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

std::string FailureBoxText(std::string_view text)
{
    std::string result(text);
    // "failed" gains a period, "done!" does not; unsigned, so bytes above 127 count as higher.
    if (!result.empty() && static_cast<unsigned char>(result.back()) > '.')
        result += '.';
    return result;
}

} // namespace torvale
