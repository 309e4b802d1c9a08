// Numbers.h: the one reader of numbers in text (unit names, environment, configuration files).
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace rlx {

/// \brief How a number is written: its base, the most digits it may have (0: any), and whether
/// a leading "0x" or "0X" switches it to base 16.
struct NumberForm {
    int base = 10;
    std::size_t maxDigits = 0;
    bool hexPrefix = false;
};

/// \brief The whole of \p text as a number of type T, written as \p form says: nothing before
/// or after the digits (no blank, no "+", a "-" only for a signed T), and a value T holds.
/// A floating-point T reads a decimal number ("12.5", "4e7"). nullopt for anything else.
template <typename T>
std::optional<T> parseNumber(std::string_view text, NumberForm form = {}) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    int base = form.base;
    if (form.hexPrefix && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || (form.maxDigits != 0 && text.size() > form.maxDigits)) return std::nullopt;
    T value{};
    const char *end = text.data() + text.size();
    std::from_chars_result read;
    if constexpr (std::is_floating_point_v<T>)
        read = std::from_chars(text.data(), end, value);
    else
        read = std::from_chars(text.data(), end, value, base);
    if (read.ec != std::errc{} || read.ptr != end) return std::nullopt;
    return value;
}

}  // namespace rlx
