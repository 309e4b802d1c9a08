// VirtualUnit.cpp: command parsing, reply queue and fault injection of the virtual unit.
#include "sim/VirtualUnit.h"

#include <algorithm>
#include <limits>

#include "platform/Log.h"
#include "platform/UnitLink.h"
#include "sim/CardMotor.h"
#include "sim/CardPile.h"

namespace rlx::sim {

// Plays the device side of the unit's protocol. A command sent through out() is run at once and
// its reply stored; in() then hands that reply out in pieces as the host asks. Injected faults can
// break, shorten or delay either step. The public methods take the mutex, and the private helpers
// count on it being held. A unit that has gone refuses transfers until connected() or
// clearFaults().
VirtualUnit::VirtualUnit() : VirtualUnit(feedFromEnvironment(), paceFromEnvironment()) {}

// Faults still come from the environment here, through the member's initializer, even though feed
// and pace are given.
VirtualUnit::VirtualUnit(const FeedSettings &feed, const Pace &pace) {
    state_.pace = pace;
    applyChipEnvironment(state_.rfid);
    dealCards(state_, feed);
}

// Fires the first pending fault that fits the kind and the last command; a commandCode of 0 fits
// any. Each fault fires once and is then removed.
bool VirtualUnit::takeFault(FaultKind kind, TransferFault &fired) {
    auto &pending = faults_.pending;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->kind != kind) continue;
        if (it->commandCode != 0 && it->commandCode != lastCode_) continue;
        // Passes over one fitting occasion, so a skip of 2 fires on the third. The search goes on,
        // and a later fault may fire in this same call.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        fired = *it;
        pending.erase(it);
        return true;
    }
    return false;
}

// Counts transfers in both directions: with a limit of 2, two go through and the third finds the
// unit gone.
bool VirtualUnit::countTransferAndCheckGone() {
    if (gone_) return true;
    if (faults_.disconnectAfterTransfers) {
        if (*faults_.disconnectAfterTransfers == 0) {
            gone_ = true;
            return true;
        }
        --*faults_.disconnectAfterTransfers;
    }
    return false;
}

VirtualUnit::Answer VirtualUnit::out(std::uint8_t pipe, std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (countTransferAndCheckGone()) return {0, 0, true};
    if (pipe != platform::kCommandPipe || data.size() < CmdHeader::kBytes) return {0};
    const CmdHeader header = CmdHeader::decode(data.data());
    // Must be set before the first takeFault(), which compares against it; in() matches its faults
    // against the same code.
    lastCode_ = header.code;
    TransferFault fault;
    if (takeFault(FaultKind::Disconnect, fault)) {
        gone_ = true;
        return {0, 0, true};
    }
    // A command stopped here or by the disconnect above is neither logged nor run, and an earlier
    // reply stays collectable.
    if (takeFault(FaultKind::FailOut, fault)) return {0};
    log_.push_back(header.code);

    // A new command replaces any reply the host did not collect.
    pending_.clear();
    pendingPos_ = 0;
    passTime(state_);
    passExchange(state_);
    const Request request{header, data.subspan(CmdHeader::kBytes)};
    Reply reply;
    // The upper half marks a command and the lower half selects the handler: 0xAA550202 looks up
    // 0x0202.
    if ((header.code & 0xFFFF0000u) != 0xAA550000u) {
        reply = statusReply(kStatusUnknownCommand);
    } else if (Handler handler = registry_.find(static_cast<std::uint16_t>(header.code)); handler) {
        reply = handler(state_, request);
    } else {
        reply = statusReply(kStatusUnknownCommand);
    }
    // The handler has already run, so its effects on the state stand; only the status word the
    // host sees is replaced.
    if (auto forced = faults_.forcedStatus.find(header.code);
        forced != faults_.forcedStatus.end() && reply.size() >= 4) {
        putWord(reply.data(), forced->second);
    }
    pending_ = std::move(reply);
    log::debug(log::Category::Sim, "command 0x%08x: %zu parameter bytes, %zu reply bytes",
               header.code, request.params.size(), pending_.size());
    // Checked last, so the command has taken effect and only the answer is late.
    if (takeFault(FaultKind::StallOut, fault)) return {data.size(), fault.stallMs};
    return {data.size()};
}

VirtualUnit::Answer VirtualUnit::in(std::uint8_t pipe, std::size_t asked,
                                    std::vector<std::uint8_t> &data) {
    std::lock_guard lock(mutex_);
    data.clear();
    if (countTransferAndCheckGone()) return {0, 0, true};
    if (pipe != platform::kReplyPipe) return {0};
    TransferFault fault;
    if (takeFault(FaultKind::Disconnect, fault)) {
        gone_ = true;
        return {0, 0, true};
    }
    if (takeFault(FaultKind::FailIn, fault)) {
        // The reply is lost with the failed read, so a retry finds nothing to collect.
        pending_.clear();
        pendingPos_ = 0;
        return {0};
    }
    if (takeFault(FaultKind::Mute, fault)) return {0, std::numeric_limits<int>::max()};
    // A 1200-byte reply read 512 at a time leaves as 512, 512 and 176 bytes, then 0. The position
    // never passes the end, so the subtraction cannot wrap.
    std::size_t count = std::min(asked, pending_.size() - pendingPos_);
    // The bytes held back stay pending for the next read.
    if (takeFault(FaultKind::ShortIn, fault)) count = std::min(count, fault.bytes);
    data.assign(pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_),
                pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_ + count));
    pendingPos_ += count;
    // With nothing to send the unit ends the transfer with a zero-length packet.
    return {count};
}

// Cards, faults and the command log carry over to the new connection.
void VirtualUnit::connected() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    pendingPos_ = 0;
    gone_ = false;
}

void VirtualUnit::addFault(const TransferFault &fault) {
    std::lock_guard lock(mutex_);
    faults_.pending.push_back(fault);
}

void VirtualUnit::forceStatus(std::uint32_t code, std::uint32_t status) {
    std::lock_guard lock(mutex_);
    // Keyed by the full 32-bit code, and applied to every such command until clearFaults().
    faults_.forcedStatus[code] = status;
}

void VirtualUnit::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    gone_ = false;
}

std::vector<FedCard> VirtualUnit::fedCards() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while the unit runs on.
    return state_.feed.fed;
}

std::vector<std::uint32_t> VirtualUnit::commandLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void VirtualUnit::clearCommandLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

}  // namespace rlx::sim
