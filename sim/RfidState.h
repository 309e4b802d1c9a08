// RfidState.h: the virtual unit's contactless reader, SAM and the card in its field.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/RfidCards.h"
#include "sim/SamModule.h"

namespace rlx::sim {

struct RfidState {
    bool readerOn = false;
    /// A request found the card and it has been neither halted nor stopped since; reads of
    /// the card are served only then.
    bool cardActive = false;
    /// The card in the reader's field; the demo unit carries an identity card.
    std::optional<RfidCard> card = demoIdentityCard();
    SamIdentity sam;
    /// A unit without its module answers no identity, and reads identity cards all the same.
    bool samFitted = true;

    // Faults for tests.
    /// Requests that miss the card before one finds it: a card found only on the n-th request
    /// has n - 1 misses. Requests that find nothing for another reason do not count.
    int missesBeforeFound = 0;
    /// Length word answered by card and SAM reads in place of the true one.
    std::optional<std::uint32_t> lengthWordOverride;
};

}  // namespace rlx::sim
