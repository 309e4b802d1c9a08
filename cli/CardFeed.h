// CardFeed.h: getting a card into the unit and waiting for a person at the slot.
#pragma once

#include <string>

namespace rlx::cli {

/// How long the tool waits for a person, and what it asks of them.
struct Wait {
    int seconds = 60;  ///< 0: do not wait; a card must already be at the slot or inside
};

/// \brief Has a card inside the unit: uses one already inside, draws in the one at the slot, or
/// asks for one with \p prompt and waits for it. \return an exit status: kExitDone when a card
/// is inside; a failure (reported on standard error) otherwise.
int drawCard(const std::string &prompt, const Wait &wait);

/// \brief Waits until the card ejected to the slot has been taken, asking with \p prompt, so that
/// the next draw does not take the same card back in. \return an exit status as drawCard's.
int waitUntilTaken(const std::string &prompt, const Wait &wait);

}  // namespace rlx::cli
