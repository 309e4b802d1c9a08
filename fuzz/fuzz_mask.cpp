// fuzz_mask.cpp: IO_MaskCardNumbers on any text: it answers within its buffer, keeps the text's
// length and every character but the digits it hides, and masking again shows nothing it hid.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rlx420.h"

namespace {
void check(bool holds) {
    if (!holds) std::abort();
}

std::string masked(const std::string &text, unsigned size) {
    std::vector<char> out(size + 1, '\x5a');
    const int length = IO_MaskCardNumbers(text.c_str(), size ? out.data() : nullptr, size);
    check(length >= 0);
    check(out[size] == '\x5a');  // nothing written beyond the buffer
    if (size > 0) {
        const std::size_t kept = std::min<std::size_t>(size - 1, static_cast<std::size_t>(length));
        check(out[kept] == '\0');
        return std::string(out.data(), kept);
    }
    return std::string(static_cast<std::size_t>(length), '?');
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks a buffer that may be short; the rest is the text, up to its zero.
    const unsigned shortBuffer = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));
    const std::string whole = masked(text, static_cast<unsigned>(text.size() + 1));
    check(whole.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        check(whole[i] == text[i] || (whole[i] == '*' && text[i] >= '0' && text[i] <= '9'));
    const std::string again = masked(whole, static_cast<unsigned>(whole.size() + 1));
    check(again.size() == whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) check(whole[i] != '*' || again[i] == '*');
    const std::string cut = masked(text, shortBuffer);
    if (shortBuffer > 0) check(whole.compare(0, cut.size(), cut) == 0);
    return 0;
}
