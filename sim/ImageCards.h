// ImageCards.h: cards the virtual unit prints from a user's pictures of a card's faces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/CardDesigns.h"

namespace rlx::sim {

/// \brief Loads the pictures whose paths \p pictures names ("FRONT", "FRONT+BACK" or "+BACK",
/// what follows "image:" in RLX420_SIM_CARDS), each scaled to ID-1 at 600 dpi (a picture taller
/// than wide makes a standing card), a face left out a plain light one. \return the card's
/// number for FedCard::image, kept for the process; nullopt with \p error set when a picture
/// cannot be read (PNG or JPEG).
std::optional<std::uint32_t> loadImageCard(std::string_view pictures, std::string &error);

/// \brief The design (Design::Image or Design::ImageStanding) and faces of loaded card
/// \p image; nullptr faces for a number never loaded.
Design imageCardDesign(std::uint32_t image);
const DesignFaces *imageCardFaces(std::uint32_t image);

}  // namespace rlx::sim
