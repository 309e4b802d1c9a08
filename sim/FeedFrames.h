// FeedFrames.h: the two frames the sensors see of a fed card: the card over the unit's backdrop.
#pragma once

#include <atomic>
#include <memory>

#include "sim/CardFaces.h"
#include "sim/CardFeed.h"

namespace rlx::sim {

/// The unit's black backing behind the card, as the calibrated sensor reads it.
inline constexpr std::uint8_t kBackdropLevel = 28;
/// The sensor's noise on every pixel of a fed card's frames lies within +-kNoiseLevels.
inline constexpr int kNoiseLevels = 3;

/// \brief Front and back frames (kCardWidth x kCardLines, as each face's viewer sees them) of
/// \p card: the backdrop, the card placed with anti-aliased edges, and the card's sensor noise.
/// The pattern comes as it is drawn, full frame, without noise. Once \p stopped is set the
/// drawing ends early with frames nobody may use (a drawing ahead that is abandoned).
std::shared_ptr<const CardFaces> feedFrames(const FedCard &card,
                                            const std::atomic<bool> *stopped = nullptr);

}  // namespace rlx::sim
