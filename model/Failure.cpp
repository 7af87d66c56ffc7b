#include "Failure.h"

namespace torvale {

void Fail(std::string_view text)
{
    throw Failure(std::string(text));
}

std::string FailureBoxText(std::string_view text)
{
    std::string result(text);
    if (!result.empty() && static_cast<unsigned char>(result.back()) > '.')
        result += '.';
    return result;
}

} // namespace torvale
