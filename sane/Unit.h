// Unit.h: one opened scanner as the backend drives it, through the library's exports only.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace rlx::sane {

/// How a step with the unit ended.
enum class Outcome {
    Done,
    NoCard,     ///< no card was put in within the wait
    Failed,     ///< the unit failed or went away
    Jammed,     ///< the card is stuck inside
    Cancelled,  ///< the frontend cancelled
};

enum class ColourMode { Colour, Gray };

/// \brief The library's one connection, opened on a named unit with its calibration loaded.
/// The library keeps one connection per process, so at most one Unit exists at a time.
class Unit {
public:
    /// \brief Opens \p name (an RLX420_UNIT value) and loads the unit's calibration;
    /// nullptr when either fails.
    static std::unique_ptr<Unit> open(const std::string &name);
    ~Unit();
    Unit(const Unit &) = delete;
    Unit &operator=(const Unit &) = delete;

    struct Sensors {
        bool cardAtSlot;
        bool cardInside;
    };
    std::optional<Sensors> sensors();

    /// \brief Draws a card in, waiting up to \p waitMs for one. After an eject it first waits
    /// for the ejected card to be taken, so the same card is never drawn in twice.
    Outcome drawCard(int waitMs, const std::atomic<bool> &cancel);
    /// \brief Sets the line format and starts the scan of the card inside.
    bool beginScan(ColourMode mode);
    /// \brief Waits until \p lines lines are ready (bounded) and fetches them into the two
    /// side images: bottom-up rows, colour as B, G, R, both faces as a viewer sees them.
    Outcome fetch(unsigned char *front, unsigned char *back, int lines, ColourMode mode,
                  const std::atomic<bool> &cancel);
    /// \brief Ends the scan and ejects the card; Jammed when it stays inside.
    Outcome finishCard();

private:
    Unit() = default;
    bool waitForSensors(int waitMs, const std::atomic<bool> &cancel, bool (*done)(Sensors),
                        Outcome &outcome);

    bool cardAwaitingRemoval_ = false;
};

}  // namespace rlx::sane
