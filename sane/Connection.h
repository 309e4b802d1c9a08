// Connection.h: the library's one connection, opened on a named unit, and the unit's state.
#pragma once

#include <sane/sane.h>

#include <memory>
#include <optional>
#include <string>

namespace rlx::sane {

/// \brief Owns the library's connection (one per process, so at most one Connection exists).
class Connection {
public:
    /// \brief Opens \p name (a unit name as the library takes it: "libusb:BBB:DDD", "sim",
    /// "unix:PATH"); on failure nullptr, with \p status saying why as SANE would.
    static std::unique_ptr<Connection> open(const std::string &name, SANE_Status &status);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    struct Card {
        bool atSlot;  ///< a card waits at the slot
        bool inside;  ///< a card is inside, in the imaging path
    };
    /// \brief Where the card is, as the library's status table names it; nullopt when the
    /// unit does not answer.
    std::optional<Card> card() const;

private:
    Connection() = default;
};

}  // namespace rlx::sane
