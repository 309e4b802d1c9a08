// UnitState.h: everything the virtual unit remembers between commands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/CardContent.h"
#include "sim/CardMotor.h"
#include "sim/CardPile.h"
#include "sim/FedCards.h"
#include "sim/Pace.h"
#include "sim/RfidState.h"
#include "sim/ScanState.h"

namespace rlx::sim {

enum class CardPosition : std::uint32_t {
    None = 0,         ///< no card in the unit or at its mouth
    AtSlot = 1,       ///< a card waits at the mouth (offered, or ejected)
    Inside = 2,       ///< drawn in, in the imaging path
    Confiscated = 3,  ///< kept in the unit's bin
};

/// Device status value bits.
inline constexpr std::uint32_t kDeviceBusyCleaning = 0x01;
inline constexpr std::uint32_t kDeviceBusyMotor = 0x02;
inline constexpr std::uint32_t kDeviceBusySuck = 0x04;
inline constexpr std::uint32_t kDeviceBusyProgramming = 0x08;
/// Sensor status value bits.
inline constexpr std::uint32_t kSensorSlot = 0x01;
inline constexpr std::uint32_t kSensorPath = 0x02;
inline constexpr std::uint32_t kSensorBinFull = 0x04;
/// Status words the unit answers with.
inline constexpr std::uint32_t kStatusOk = 0;
inline constexpr std::uint32_t kStatusBusy = 0x10;
inline constexpr std::uint32_t kStatusNoCard = 0x11;
inline constexpr std::uint32_t kStatusCardInside = 0x12;
inline constexpr std::uint32_t kStatusSequence = 0x13;  ///< command out of order
inline constexpr std::uint32_t kStatusBadImage = 0x14;
inline constexpr std::uint32_t kStatusBadParam = 0x15;
inline constexpr std::uint32_t kStatusUnknownCommand = 0xFF;

struct FirmwareState {
    std::string versionText = "RLX-420TW V2.07 2026-11-02 (virtual unit)";
    std::uint32_t chipId = 0x420A5A01;
    bool programming = false;
    std::vector<std::uint8_t> image;  ///< received so far in the current session
    std::uint32_t sessions = 0;       ///< complete sessions
};

/// Three ISO-style tracks of the card's stripe.
struct StripeState {
    /// The virtual card's tracks: what a card that brings none of its own reads.
    std::array<std::string, 3> tracks = kVirtualCardTracks;
    /// The tracks of the card inside, when its design has its own.
    std::optional<std::array<std::string, 3>> cardTracks;

    const std::array<std::string, 3> &read() const { return cardTracks ? *cardTracks : tracks; }
};

struct UnitState {
    CardPosition card = CardPosition::AtSlot;  ///< the demo unit starts with a card offered
    CardPile pile;                             ///< the person feeding the unit
    FeedState feed;                            ///< what the cards are and how they go in
    Pace pace;                                 ///< the wire rate and the motor's times
    MotorMove move;                            ///< the card's move under way, if any
    bool drawing = false;                      ///< StartSuckCard waits for a card
    /// The slot sensor saw the slot empty since it was last read: like a real unit's, it holds
    /// a card's leaving until the host has seen it, so a swap between two reads still shows.
    bool slotSeenEmpty = false;
    std::uint32_t binCount = 0;
    bool motorRunning = false;
    std::uint32_t motorParam = 0;
    int cleaningPollsLeft = 0;  ///< device status stays busy for this many status queries
    std::uint32_t scanCount = 0;
    std::uint32_t beeps = 0;
    std::uint32_t lastBeepParam = 0;
    std::uint32_t resets = 0;
    FirmwareState firmware;
    StripeState stripe;
    ScanState scan;
    RfidState rfid;
};

}  // namespace rlx::sim
