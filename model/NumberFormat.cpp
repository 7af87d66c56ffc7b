#include "NumberFormat.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace torvale {
namespace {

constexpr int Decimals = 3;
constexpr int SignificantDigits = 10;
// Enough digits that a correctly rounded expansion of a double shows a rounding tie only when
// the double lies exactly on it.
constexpr int ExpansionDigits = 25;

struct Decimal {
    std::string digits; // most significant first, no leading zeros; empty means zero
    int leadingPosition = 0; // power of ten of digits[0]
};

Decimal Expand(double magnitude)
{
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::scientific, ExpansionDigits - 1);
    assert(result.ec == std::errc());
    const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    Decimal d;
    d.digits.reserve(ExpansionDigits);
    for (const char c : text.substr(0, e))
        if (c != '.')
            d.digits += c;
    d.leadingPosition = std::atoi(std::string(text.substr(e + 1)).c_str());
    return d;
}

// Keeps the digits down to 10^-3 and no more than ten of them, rounding half away from zero.
Decimal Round(Decimal d)
{
    const int keep = std::min(SignificantDigits, d.leadingPosition + 1 + Decimals);
    if (keep < 0)
        return {};
    const bool up = static_cast<std::size_t>(keep) < d.digits.size() && d.digits[keep] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.leadingPosition;
        }
    }
    const std::size_t last = d.digits.find_last_not_of('0');
    d.digits.resize(last == std::string::npos ? 0 : last + 1);
    return d;
}

std::string ExponentForm(const Decimal& d, std::string_view separator)
{
    std::string text(1, d.digits.front());
    if (d.digits.size() > 1) {
        text += separator;
        text.append(d.digits, 1);
    }
    return text + 'E' + std::to_string(d.leadingPosition);
}

std::string FixedForm(const Decimal& d, std::string_view separator)
{
    const auto digitAt = [&d](int position) {
        const int index = d.leadingPosition - position;
        return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
    };
    std::string text;
    for (int position = std::max(d.leadingPosition, 0); position >= 0; --position)
        text += digitAt(position);
    text += separator;
    for (int position = -1; position >= -Decimals; --position)
        text += digitAt(position);
    return text;
}

} // namespace

std::string FormatInt6(int value)
{
    std::string digits = std::to_string(value);
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), ' ');
    return digits;
}

std::string FormatFixed(double value, std::string_view decimalSeparator)
{
    const Decimal rounded = value == 0 ? Decimal{} : Round(Expand(std::fabs(value)));
    if (rounded.digits.empty())
        return FixedForm(rounded, decimalSeparator);
    const std::string sign = value < 0 ? "-" : "";
    if (rounded.leadingPosition >= SignificantDigits)
        return sign + ExponentForm(rounded, decimalSeparator);
    return sign + FixedForm(rounded, decimalSeparator);
}

} // namespace torvale
