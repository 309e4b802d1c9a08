// FuzzedUnit.h: a unit whose side of every exchange comes from a fuzzer's input, and the
// recorder that turns a real exchange into such an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/UnitLink.h"

namespace rlx::fuzz {

/// \brief Serves transfers from an input, in order; once the input is used up every transfer
/// fails, so each run ends.
///
/// Input format, one record per transfer:
/// - OUT: one byte. 0: the unit takes the whole command; 1: it takes nothing (failed, or
///   answered only after the time-out); 2: it takes the count in the next byte (short);
///   3: it claims the whole command and the next byte's worth more (oversized).
/// - IN: a 16-bit little-endian count, then as many bytes as there are of them. Whatever goes
///   beyond what the host asked for is dropped, as the links drop it; a count of 0 fails.
class FuzzedUnitLink final : public platform::UnitLink {
public:
    explicit FuzzedUnitLink(std::span<const std::uint8_t> input) : input_(input) {}
    std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                            int timeoutMs) override;
    std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer,
                           int timeoutMs) override;

private:
    bool take(std::size_t count, const std::uint8_t **bytes);

    std::span<const std::uint8_t> input_;
};

enum OutAnswer : std::uint8_t { kTakeAll = 0, kTakeNothing = 1, kTakeShort = 2, kTakeMore = 3 };

/// \brief Passes every transfer to a real unit and writes what that unit did in the input
/// format above, for the seed corpus.
class RecordingLink final : public platform::UnitLink {
public:
    RecordingLink(std::unique_ptr<platform::UnitLink> unit, std::vector<std::uint8_t> &record)
        : unit_(std::move(unit)), record_(record) {}
    std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                            int timeoutMs) override;
    std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer,
                           int timeoutMs) override;

private:
    std::unique_ptr<platform::UnitLink> unit_;
    std::vector<std::uint8_t> &record_;
};

}  // namespace rlx::fuzz
