// FuzzedUnit.cpp: transfers served from a fuzzer's input, and recorded into one.
#include "FuzzedUnit.h"

#include <algorithm>
#include <cstring>

namespace rlx::fuzz {

// Replays a unit's side of each transfer from a byte string, and records a real unit's side in the
// same format. FuzzedUnitLink consumes its input front to back through take, which leaves the
// input untouched when too few bytes remain; the transfer then reports 0. RecordingLink forwards
// each call first and appends a record of the outcome, so records stand in call order.
bool FuzzedUnitLink::take(std::size_t count, const std::uint8_t **bytes) {
    if (input_.size() < count) return false;
    *bytes = input_.data();
    input_ = input_.subspan(count);
    return true;
}

std::size_t FuzzedUnitLink::transferOut(std::uint8_t, std::span<const std::uint8_t> data, int) {
    const std::uint8_t *answer = nullptr;
    if (!take(1, &answer)) return 0;
    const std::uint8_t *extra = nullptr;
    // Only the low two bits choose, so any input byte is a valid answer: 0xFE acts as 2, a short
    // take.
    switch (*answer & 3) {
        case kTakeAll:
            return data.size();
        case kTakeNothing:
            return 0;
        case kTakeShort:
            return take(1, &extra) ? std::min<std::size_t>(*extra, data.size()) : 0;
        default:
            // The added 1 makes the claim exceed the data even when the extra byte is 0.
            return take(1, &extra) ? data.size() + *extra + 1 : 0;
    }
}

std::size_t FuzzedUnitLink::transferIn(std::uint8_t, std::span<std::uint8_t> buffer, int) {
    const std::uint8_t *countBytes = nullptr;
    if (!take(2, &countBytes)) return 0;
    // Low byte first: 05 01 offers 5 + 256 = 261 bytes, or what is left of the input if that is
    // less.
    const std::size_t offered =
        std::min<std::size_t>(countBytes[0] | countBytes[1] << 8, input_.size());
    const std::uint8_t *bytes = nullptr;
    // The whole offer is consumed even when the buffer is smaller, so the next transfer starts at
    // the next record.
    take(offered, &bytes);
    const std::size_t delivered = std::min(offered, buffer.size());
    if (delivered > 0) std::memcpy(buffer.data(), bytes, delivered);
    return delivered;
}

std::size_t RecordingLink::transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                                       int timeoutMs) {
    const std::size_t taken = unit_->transferOut(pipe, data, timeoutMs);
    if (taken == data.size()) {
        record_.push_back(kTakeAll);
    } else if (taken == 0) {
        record_.push_back(kTakeNothing);
    } else {
        record_.push_back(kTakeShort);
        // The count has one byte, so a short take of 300 is recorded, and replayed, as 255.
        record_.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(taken, 255)));
    }
    return taken;
}

std::size_t RecordingLink::transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer,
                                      int timeoutMs) {
    // One record carries at most 65535 bytes; the script never asks for more in one transfer.
    const std::size_t got =
        std::min<std::size_t>(unit_->transferIn(pipe, buffer, timeoutMs), 0xFFFF);
    // Same byte order as FuzzedUnitLink::transferIn reads; a failed transfer is recorded as two
    // zero bytes with no data.
    record_.push_back(static_cast<std::uint8_t>(got));
    record_.push_back(static_cast<std::uint8_t>(got >> 8));
    record_.insert(record_.end(), buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(got));
    return got;
}

}  // namespace rlx::fuzz
