// libFuzzer target: any text, any of a few separators, must convert or be refused without a
// crash, and what converts must be a number.
#include "NumberFormat.h"
#include "TextToReal.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static constexpr std::string_view separators[] = {".", ",", "\xD9\xAB"};
    const std::string_view separator = separators[data[0] % 3];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (const auto value = torvale::TextToReal(text, separator)) {
        if (std::isnan(*value) || std::isinf(*value))
            std::abort();
        const double stored = static_cast<double>(*value);
        if (std::isfinite(stored))
            (void)torvale::FormatFixed(stored, separator);
    }
    return 0;
}
