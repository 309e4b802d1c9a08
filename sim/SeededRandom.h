// SeededRandom.h: a small, fixed generator: the same seed gives the same draws on every platform.
#pragma once

#include <cstdint>

namespace rlx::sim {

/// \brief splitmix64: the virtual unit's feed and its made-up card holders come from it, so that
/// a seed names one run's cards wherever it runs.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// Uniform in [lo, hi].
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53;
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    /// Uniform in [lo, hi], whole numbers.
    int between(int lo, int hi) {
        return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1)));
    }

private:
    std::uint64_t state_;
};

}  // namespace rlx::sim
