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
// Enough digits to settle almost every rounding at once; a value that looks like a tie at this
// length is expanded exactly (a double never needs more than 767 significant digits).
constexpr int QuickDigits = 25;
constexpr int ExactDigits = 767;

struct Decimal {
    std::string digits; // most significant first, no leading zeros; empty means zero
    int leadingPosition = 0; // power of ten of digits[0]
};

Decimal Expand(double magnitude, int significantDigits)
{
    std::array<char, ExactDigits + 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::scientific, significantDigits - 1);
    assert(result.ec == std::errc());
    const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    Decimal d;
    d.digits.reserve(static_cast<std::size_t>(significantDigits));
    for (const char c : text.substr(0, e))
        if (c != '.')
            d.digits += c;
    d.leadingPosition = std::atoi(std::string(text.substr(e + 1)).c_str());
    return d;
}

// How many leading digits are kept: those down to 10^-3, ten at the most.
int KeptDigits(const Decimal& d)
{
    return std::min(SignificantDigits, d.leadingPosition + 1 + Decimals);
}

// Whether the digits dropped read 5000... or 4999..., where only the exact value can tell.
bool LooksLikeATie(const Decimal& d)
{
    const int keep = KeptDigits(d);
    if (keep < 0 || static_cast<std::size_t>(keep) >= d.digits.size())
        return false;
    const std::string_view dropped = std::string_view(d.digits).substr(static_cast<std::size_t>(keep) + 1);
    return (d.digits[keep] == '5' && dropped.find_first_not_of('0') == std::string_view::npos)
        || (d.digits[keep] == '4' && dropped.find_first_not_of('9') == std::string_view::npos);
}

Decimal ExactEnough(double magnitude)
{
    Decimal d = Expand(magnitude, QuickDigits);
    return LooksLikeATie(d) ? Expand(magnitude, ExactDigits) : d;
}

// Keeps the digits down to 10^-3 and no more than ten of them, rounding half away from zero.
Decimal Round(Decimal d)
{
    const int keep = KeptDigits(d);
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

std::string FormatInt6(std::int64_t value)
{
    std::string digits = std::to_string(value);
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), ' ');
    return digits;
}

std::string FormatFixed(double value, std::string_view decimalSeparator)
{
    const Decimal rounded = value == 0 ? Decimal{} : Round(ExactEnough(std::fabs(value)));
    if (rounded.digits.empty())
        return FixedForm(rounded, decimalSeparator);
    const std::string sign = value < 0 ? "-" : "";
    if (rounded.leadingPosition >= SignificantDigits)
        return sign + ExponentForm(rounded, decimalSeparator);
    return sign + FixedForm(rounded, decimalSeparator);
}

} // namespace torvale
