/*
 * Converts text in one left-to-right scan that gathers sign, integer digits, fraction digits and
 * exponent separately. The digits are then joined again with a plain point and given to
 * std::from_chars, which knows neither the caller's separator nor a leading plus. The sign is
 * applied last, to the magnitude.
 */
#include "TextToReal.h"

#include <charconv>
#include <string>

namespace torvale {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Exponent digits are refused once the exponent has reached this value.
constexpr int ExponentDigitLimit = 500;

} // namespace

std::optional<Extended> TextToReal(std::string_view text, std::string_view decimalSeparator)
{
    std::size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && text[i] == ' ')
            ++i;
    };

    skipSpaces();
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    std::string integerDigits;
    std::string fractionDigits;
    bool sawSeparator = false;
    while (i < text.size()) {
        // A second separator ends the loop, and the check for leftover text then rejects input
        // such as 1.2.3.
        if (IsDigit(text[i])) {
            (sawSeparator ? fractionDigits : integerDigits) += text[i++];
        } else if (!sawSeparator && !decimalSeparator.empty() && text.substr(i).starts_with(decimalSeparator)) {
            sawSeparator = true;
            i += decimalSeparator.size();
        } else {
            break;
        }
    }
    // A separator alone is enough to pass and reads as zero; an empty text or a bare sign is not.
    if (integerDigits.empty() && fractionDigits.empty() && !sawSeparator)
        return std::nullopt;

    long exponent = 0;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        while (i < text.size() && IsDigit(text[i])) {
            // Tested before the digit is added, so 4999 still passes (499 is below the limit)
            // while 5000 is refused at its last digit. This also keeps the exponent far from
            // overflowing. An E with no digits after it counts as exponent 0.
            if (exponent >= ExponentDigitLimit)
                return std::nullopt;
            exponent = exponent * 10 + (text[i++] - '0');
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    skipSpaces();
    if (i != text.size())
        return std::nullopt;

    const std::size_t firstSignificant = integerDigits.find_first_not_of('0');
    const bool zeroInteger = firstSignificant == std::string::npos;
    // Zero returns here because it has no leading nonzero digit to locate below; a minus sign is
    // kept as negative zero.
    if (zeroInteger && fractionDigits.find_first_not_of('0') == std::string::npos)
        return negative ? -Extended{0} : Extended{0};

    // Decimal position of the leading nonzero digit tells overflow from underflow when the
    // value is out of the extended range.
    const long leadingPosition = zeroInteger
        ? exponent - 1 - static_cast<long>(fractionDigits.find_first_not_of('0'))
        : exponent + static_cast<long>(integerDigits.size() - firstSignificant) - 1;

    std::string canonical = integerDigits.empty() ? std::string("0") : integerDigits;
    canonical += '.';
    canonical += fractionDigits;
    canonical += 'e';
    canonical += std::to_string(exponent);

    Extended magnitude = 0;
    const auto [end, error] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), magnitude);
    if (error == std::errc::result_out_of_range) {
        // For 12e4990 the position is 4990 + 2 - 1 = 4991, so out of range means too large and
        // there is no value. For 0.001e-4990 it is -4990 - 1 - 2 = -4993, so the value becomes
        // zero.
        if (leadingPosition > 0)
            return std::nullopt;
        magnitude = 0;
    } else if (error != std::errc() || end != canonical.data() + canonical.size()) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

} // namespace torvale
