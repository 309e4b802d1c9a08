// ChipJson.h: the chip's members of the card's data's JSON, for the reader's own files only
// (the exports see no JSON library).
#pragma once

#include <nlohmann/json.hpp>

#include "reading/Chip.h"

namespace rlx::reading {

/// \brief The card's data's `chip` member: null unless an identity record was read.
nlohmann::ordered_json chipJson(const ChipRead &chip);
/// \brief The card's data's `chip_read` member: what the read came to and the SAM's identity.
nlohmann::ordered_json chipReadJson(const ChipRead &chip);

}  // namespace rlx::reading
