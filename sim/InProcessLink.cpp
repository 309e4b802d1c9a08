// InProcessLink.cpp: transfers straight into a VirtualUnit in the same process.
#include "sim/InProcessLink.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace rlx::sim {

namespace {
class InProcessLink final : public platform::UnitLink {
public:
    explicit InProcessLink(VirtualUnit &unit) : unit_(unit) { unit_.connected(); }

    std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                            int timeoutMs) override {
        if (broken_) return 0;
        const auto answer = unit_.out(pipe, data);
        if (answer.disconnect) broken_ = true;
        // An answer later than the write limit is one the library has stopped waiting for.
        if (answer.delayMs > timeoutMs) return 0;
        return answer.count;
    }

    std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer,
                           int timeoutMs) override {
        if (broken_) return 0;
        const auto answer = unit_.in(pipe, buffer.size(), scratch_);
        if (answer.disconnect) broken_ = true;
        // A reply later than the read limit is one the library has given up on, with its link.
        if (answer.delayMs > timeoutMs) {
            broken_ = true;
            return 0;
        }
        std::copy(scratch_.begin(), scratch_.end(), buffer.begin());
        return answer.count;
    }

private:
    VirtualUnit &unit_;
    std::vector<std::uint8_t> scratch_;
    bool broken_ = false;
};
}  // namespace

VirtualUnit &processUnit() {
    // Never destroyed: connections may still be released during the library's unload. Its
    // drawing threads end before the process's statics do, all the same: what they sample may
    // be among them, and no thread of the unit outlives it.
    static VirtualUnit *const unit = [] {
        auto *made = new VirtualUnit;
        std::atexit([] { processUnit().withState(stopDrawingAhead); });
        return made;
    }();
    return *unit;
}

std::unique_ptr<platform::UnitLink> openInProcessLink() {
    return makeInProcessLink(processUnit());
}

std::unique_ptr<platform::UnitLink> makeInProcessLink(VirtualUnit &unit) {
    return std::make_unique<InProcessLink>(unit);
}

}  // namespace rlx::sim
