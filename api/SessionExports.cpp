// SessionExports.cpp: the card session's C exports; thin forwarders that never let an exception out.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "api/CLibraryGlobals.h"
#include "api/UnitBackends.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "rlx420.h"
#include "session/Cancel.h"
#include "session/IdentityText.h"
#include "session/Results.h"
#include "session/ScanStream.h"

namespace {
/// Runs \p call on the open session; an exception (out of memory, most likely) becomes
/// RLX420_E_UNIT, a missing session RLX420_E_NOT_OPEN.
template <typename Call>
int onSession(Call &&call) noexcept {
    try {
        rlx::session::CardSession *session = rlx::libraryGlobals().session();
        if (session == nullptr) return RLX420_E_NOT_OPEN;
        return call(*session);
    } catch (const std::exception &error) {
        rlx::log::error(rlx::log::Category::Session, "session call failed: %s", error.what());
    } catch (...) {
        rlx::log::error(rlx::log::Category::Session, "session call failed");
    }
    return RLX420_E_UNIT;
}

/// onSession for the calls that wait on the unit: a cancel counts only while one runs.
template <typename Call>
int blockingOnSession(Call &&call) noexcept {
    const rlx::session::BlockingCall blocking;
    return onSession(call);
}

/// A host built against an older header passes a shorter request: what it leaves out is zero.
bool sized(const RLX420ScanRequest *request, const RLX420ScanResult *result,
           RLX420ScanRequest &whole) {
    constexpr std::size_t kFirstSize = offsetof(RLX420ScanRequest, then);
    constexpr std::size_t kFirstResultSize = offsetof(RLX420ScanResult, orientationCue);
    if (request == nullptr || result == nullptr || request->size < kFirstSize ||
        result->size < kFirstResultSize)
        return false;
    whole = RLX420ScanRequest{};
    std::memcpy(&whole, request, std::min<std::size_t>(request->size, sizeof whole));
    whole.size = sizeof whole;
    return true;
}

/// The session fills a whole result; a host built against an older header gets the members
/// its result has room for.
template <typename Call>
int intoResult(RLX420ScanResult *result, Call &&call) {
    RLX420ScanResult whole{};
    whole.size = sizeof whole;
    const int r = call(whole);
    const unsigned int size = result->size;
    std::memcpy(result, &whole, std::min<std::size_t>(size, sizeof whole));
    result->size = size;
    return r;
}
}  // namespace

extern "C" {

RLX420_API const char *IO_ResultName(int result) { return rlx::session::resultName(result); }
RLX420_API const char *IO_ResultText(int result) { return rlx::session::resultText(result); }

RLX420_API int IO_OpenUnit(const char *name) {
    try {
        const rlx::UnitChoice choice =
            rlx::parseUnitChoice(name != nullptr ? name : std::getenv("RLX420_UNIT"));
        if (std::holds_alternative<rlx::NoUnitChoice>(choice)) {
            rlx::log::debug(rlx::log::Category::Session,
                            "'%s' names no unit (usb, usb:VVVV:PPPP, libusb:BBB:DDD, sim, unix:PATH)",
                            name != nullptr ? name : "");
            return RLX420_E_INVALID;
        }
        return rlx::libraryGlobals().openConnection(choice) == RLX420_OPENED ? RLX420_OK
                                                                              : RLX420_E_NO_UNIT;
    } catch (...) {
        return RLX420_E_NO_UNIT;
    }
}

RLX420_API int IO_GetUnitState(RLX420UnitState *state) {
    if (state == nullptr) return RLX420_E_INVALID;
    return onSession([&](auto &session) { return session.unitState(*state); });
}

RLX420_API int IO_CardDraw(int timeoutMs) {
    return blockingOnSession([&](auto &session) { return session.draw(timeoutMs); });
}

RLX420_API int IO_CardScan(const RLX420ScanRequest *request, RLX420ScanResult *result) {
    RLX420ScanRequest whole;
    rlx::session::ScanShape shape;
    if (!sized(request, result, whole) || !rlx::session::shapeOf(whole, shape) ||
        whole.front == nullptr || whole.back == nullptr || whole.capacity < shape.faceBytes())
        return RLX420_E_INVALID;
    // The card is found in a whole frame only: a part of one may not hold all of it.
    if (whole.card < RLX420_CARD_FRAME || whole.card > RLX420_CARD_UPRIGHT ||
        (whole.card != RLX420_CARD_FRAME && shape.lines != RLX420_CARD_LINES) ||
        whole.then < RLX420_THEN_STAY || whole.then > RLX420_THEN_KEEP)
        return RLX420_E_INVALID;
    return intoResult(result, [&](RLX420ScanResult &out) {
        return blockingOnSession([&](auto &session) { return session.scan(whole, shape, out); });
    });
}

RLX420_API int IO_CardScanBegin(const RLX420ScanRequest *request, RLX420ScanResult *result) {
    RLX420ScanRequest whole;
    rlx::session::ScanShape shape;
    // The host takes the rows itself, so it moves the card itself once they are in.
    if (!sized(request, result, whole) || !rlx::session::shapeOf(whole, shape) ||
        whole.card != RLX420_CARD_FRAME || whole.then != RLX420_THEN_STAY ||
        whole.tracks != nullptr)
        return RLX420_E_INVALID;
    return intoResult(result, [&](RLX420ScanResult &out) {
        return onSession([&](auto &session) { return session.scanBegin(shape, out); });
    });
}

RLX420_API int IO_CardScanNext(unsigned char *front, unsigned char *back, int maxRows, int *rows) {
    if (front == nullptr || back == nullptr || rows == nullptr || maxRows < 1)
        return RLX420_E_INVALID;
    *rows = 0;
    return blockingOnSession([&](auto &session) { return session.scanNext(front, back, maxRows, *rows); });
}

RLX420_API int IO_CardScanEnd(void) {
    return onSession([](auto &session) { return session.scanEnd(); });
}

RLX420_API int IO_CardReadStripe(int raw, RLX420Track *tracks) {
    if (tracks == nullptr) return RLX420_E_INVALID;
    return onSession([&](auto &session) { return session.readStripe(raw != 0, tracks); });
}

RLX420_API int IO_CardEject(void) {
    return onSession([](auto &session) { return session.eject(); });
}

RLX420_API int IO_CardKeep(void) {
    return onSession([](auto &session) { return session.keep(); });
}

RLX420_API int IO_CardWaitTaken(int timeoutMs) {
    return blockingOnSession([&](auto &session) { return session.waitTaken(timeoutMs); });
}

RLX420_API void IO_CardCancel(void) { rlx::session::requestCancel(); }

RLX420_API int IO_CardReadIdentity(const char *directory, unsigned char *record) {
    if (directory == nullptr || directory[0] == '\0' || record == nullptr) return RLX420_E_INVALID;
    return onSession([&](auto &session) {
        if (!rlx::platform::isWritableDirectory(directory)) return RLX420_E_FILE;
        return session.readIdentity(directory, record);
    });
}

RLX420_API int IO_IdentityText(const unsigned char *record, int field, char *text,
                               unsigned int size) {
    try {
        const auto value = rlx::session::identityText(record, field);
        if (!value || (text == nullptr && size > 0)) return RLX420_E_INVALID;
        if (value->size() > static_cast<std::size_t>(INT_MAX)) return RLX420_E_INVALID;
        if (size > 0) {
            const std::size_t copied = rlx::session::utf8Prefix(*value, size - 1);
            std::memcpy(text, value->data(), copied);
            text[copied] = '\0';
        }
        return static_cast<int>(value->size());
    } catch (...) {
        return RLX420_E_INVALID;
    }
}

RLX420_API const char *IO_IdentityFieldName(int field) {
    return rlx::session::identityFieldName(field);
}

}  // extern "C"
