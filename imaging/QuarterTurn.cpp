// QuarterTurn.cpp: a quarter turn as one permutation of the pixels, walked cycle by cycle.
#include "imaging/QuarterTurn.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace rlx::imaging {
namespace {

/// Division by a divisor fixed for the whole turn, as a multiply: the cycle walk divides once
/// a pixel, and a hardware divide would cost more than moving the pixel.
class Divider {
public:
    explicit Divider(std::uint32_t divisor)
        : divisor_(divisor), inverse_(~std::uint64_t{0} / divisor + 1) {}
    /// \brief n / divisor and n % divisor, for any 32-bit n.
    void divide(std::uint32_t n, std::uint32_t &quotient, std::uint32_t &remainder) const {
        if (divisor_ == 1) {  // its inverse, 2^64, does not fit
            quotient = n;
            remainder = 0;
            return;
        }
        quotient = highWord(inverse_, n);
        remainder = n - quotient * divisor_;
    }

private:
    /// The upper 64 bits of the 96-bit product \p a x \p n (below 2^32 here).
    static std::uint32_t highWord(std::uint64_t a, std::uint32_t n) {
#ifdef __SIZEOF_INT128__
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(a) * n) >> 64);
#else
        // 32-bit targets have no 128-bit type: the product in two halves, whose sum cannot
        // overflow ((2^32 - 1)^2 + 2^32 < 2^64), gives the same bits.
        const std::uint64_t high = (a >> 32) * n;
        const std::uint64_t low = (a & 0xFFFFFFFFu) * n;
        return static_cast<std::uint32_t>((high + (low >> 32)) >> 32);
#endif
    }

    std::uint32_t divisor_;
    std::uint64_t inverse_;
};

/// Moves every pixel to where the turn puts it: output pixel d takes the pixel that \p from
/// names, each cycle of the permutation followed once with one pixel held.
template <int Bpp, typename From>
void permute(std::uint8_t *pixels, std::uint32_t count, From from) {
    std::vector<std::uint64_t> done((count + 63) / 64, 0);
    auto isDone = [&](std::uint32_t n) { return (done[n >> 6] >> (n & 63)) & 1; };
    std::uint8_t held[Bpp];
    for (std::uint32_t start = 0; start < count; ++start) {
        if (isDone(start)) continue;
        std::memcpy(held, pixels + std::size_t{start} * Bpp, Bpp);
        std::uint32_t at = start;
        for (;;) {
            done[at >> 6] |= std::uint64_t{1} << (at & 63);
            const std::uint32_t next = from(at);
            if (next == start) break;
            std::memcpy(pixels + std::size_t{at} * Bpp, pixels + std::size_t{next} * Bpp, Bpp);
            at = next;
        }
        std::memcpy(pixels + std::size_t{at} * Bpp, held, Bpp);
    }
}

template <int Bpp>
void turn(std::uint8_t *pixels, int width, int height, int turns) {
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    const std::uint32_t count = w * h;
    const Divider byHeight(h);
    switch (turns) {
        case 1:
            // Output (u, v), h wide: from (v, h - 1 - u) of the input.
            permute<Bpp>(pixels, count, [w, h, byHeight](std::uint32_t d) {
                std::uint32_t v = 0, u = 0;
                byHeight.divide(d, v, u);
                return (h - 1 - u) * w + v;
            });
            return;
        case 2:
            // A half turn is the pixels in reverse order.
            for (std::size_t a = 0, b = count - 1; a < b; ++a, --b)
                std::swap_ranges(pixels + a * Bpp, pixels + (a + 1) * Bpp, pixels + b * Bpp);
            return;
        case 3:
            // Output (u, v), h wide: from (w - 1 - v, u) of the input.
            permute<Bpp>(pixels, count, [w, byHeight](std::uint32_t d) {
                std::uint32_t v = 0, u = 0;
                byHeight.divide(d, v, u);
                return u * w + (w - 1 - v);
            });
            return;
        default:
            return;
    }
}

}  // namespace

void turnInPlace(std::uint8_t *pixels, int width, int height, int bytesPerPixel, int quarterTurns) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    // Pixel numbers are 32-bit: far more than any frame (at most 2^15 on a side) holds.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > UINT32_MAX) return;
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (bytesPerPixel == 3)
        turn<3>(pixels, width, height, turns);
    else
        turn<1>(pixels, width, height, turns);
}

}  // namespace rlx::imaging
