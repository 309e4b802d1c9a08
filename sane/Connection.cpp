// Connection.cpp: opening a unit by name through the card session, and closing it.
#include "sane/Connection.h"

#include "rlx420.h"
#include "sane/Debug.h"
#include "sane/SessionStatus.h"

namespace rlx::sane {

std::unique_ptr<Connection> Connection::open(const std::string &name, SANE_Status &status) {
    const int result = IO_OpenUnit(name.c_str());
    if (result == RLX420_OK) {
        status = SANE_STATUS_GOOD;
        debug(kDebugInfo, "unit %s open", name.c_str());
        return std::unique_ptr<Connection>(new Connection);
    }
    IO_CloseDevice();
    // The library's result says why; its diagnostics (RLX420_DEBUG=1) are for people.
    status = saneStatus(result);
    logSessionFailure(("opening " + name).c_str(), result);
    return nullptr;
}

Connection::~Connection() {
    IO_CloseDevice();
}

std::optional<Connection::Card> Connection::card() const {
    RLX420UnitState state{};
    if (const int result = IO_GetUnitState(&state); result != RLX420_OK) {
        logSessionFailure("reading the unit's state", result);
        return std::nullopt;
    }
    // The sensors see the card; the card status says where the unit put it. Either will do, so
    // a firmware that reports one of them less eagerly still shows the card.
    return Card{state.cardAtSlot != 0 || state.place == RLX420_PLACE_AT_SLOT,
                state.cardInPath != 0 || state.place == RLX420_PLACE_INSIDE};
}

}  // namespace rlx::sane
