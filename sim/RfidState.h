// RfidState.h: the virtual unit's contactless reader, SAM and the card in its field.
#pragma once

#include <cstdint>

namespace rlx::sim {

struct RfidState {
    bool readerOn = false;
};

}  // namespace rlx::sim
