// SessionExports.cpp: the card session's C exports; thin forwarders that never let an exception
// out.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>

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
    // The lookup is inside the try as well, since the first use of the globals constructs them.
    try {
        rlx::session::CardSession *session = rlx::libraryGlobals().session();
        // There is no session before the first successful open, after a failed one, or once
        // IO_CloseDevice() has run.
        if (session == nullptr) return RLX420_E_NOT_OPEN;
        // The session's own result code passes through unchanged.
        return call(*session);
    } catch (const std::exception &error) {
        rlx::log::error(rlx::log::Category::Session, "session call failed: %s", error.what());
    } catch (...) {
        rlx::log::error(rlx::log::Category::Session, "session call failed");
    }
    return RLX420_E_UNIT;
}

/// A host built against an older header passes a shorter request: what it leaves out is zero.
bool sized(const RLX420ScanRequest *request, RLX420ScanRequest &whole) {
    // The oldest request ends just before then, so anything shorter cannot be whole.
    constexpr std::size_t kFirstSize = offsetof(RLX420ScanRequest, then);
    if (request == nullptr || request->size < kFirstSize) return false;
    // Cleared first, so members beyond the host's size read as zero.
    whole = RLX420ScanRequest{};
    // The smaller size rules: a shorter request leaves the zeros in place, and a longer one from a
    // newer header loses the tail this build does not know.
    std::memcpy(&whole, request, std::min<std::size_t>(request->size, sizeof whole));
    whole.size = sizeof whole;
    return true;
}

/// A result the session fills whole, handed back as far as the host's struct reaches (one
/// sized before `orientationCue` gets the rest).
class SizedResult {
public:
    // Only judges the host's struct and keeps its address; nothing is written to the host before
    // the destructor runs. The host's struct must therefore outlive this object.
    explicit SizedResult(RLX420ScanResult *host) : host_(host) {
        constexpr std::size_t kFirstSize = offsetof(RLX420ScanResult, orientationCue);
        valid_ = host != nullptr && host->size >= kFirstSize;
        whole_.size = sizeof whole_;
        // The card counts as inside until the session says otherwise.
        whole_.cardPlace = RLX420_PLACE_INSIDE;
    }
    // Copies back at scope end, after the session call has returned. A refused struct, or one for
    // which no session call was reached, stays as the host left it.
    ~SizedResult() {
        if (!valid_ || !written_) return;
        // The copy overwrites the host's size with this build's, so it is saved and put back.
        // Otherwise a host with a shorter struct would next claim room it does not have.
        const unsigned int size = host_->size;
        std::memcpy(host_, &whole_, std::min<std::size_t>(size, sizeof whole_));
        host_->size = size;
    }
    // A copy would write to the host's struct a second time on its own destruction.
    SizedResult(const SizedResult &) = delete;
    SizedResult &operator=(const SizedResult &) = delete;

    bool valid() const { return valid_; }
    // Asking for the result marks it as written, so call this only when handing it to the session.
    RLX420ScanResult &whole() {
        written_ = true;
        return whole_;
    }

private:
    RLX420ScanResult *host_;
    RLX420ScanResult whole_{};
    bool valid_ = false;
    bool written_ = false;
};

/// The request's checks that IO_CardScan() and IO_CardScanCapacity() share.
bool scannable(const RLX420ScanRequest &whole, rlx::session::ScanShape &shape) {
    // The card is found in a whole frame only: a part of one may not hold all of it.
    return rlx::session::shapeOf(whole, shape) && whole.card >= RLX420_CARD_FRAME &&
           whole.card <= RLX420_CARD_UPRIGHT &&
           (whole.card == RLX420_CARD_FRAME || shape.lines == RLX420_CARD_LINES) &&
           whole.then >= RLX420_THEN_STAY && whole.then <= RLX420_THEN_KEEP;
}

int resultOf(rlx::platform::OpenFailure failure) {
    using rlx::platform::OpenFailure;
    // Each failure has its own case and there is no default, so a compiler that warns about
    // switches can point out a new enumerator. Io, and any value outside the enumeration, ends at
    // the general code below.
    switch (failure) {
        case OpenFailure::NoSuchUnit:
            return RLX420_E_NO_UNIT;
        case OpenFailure::AccessDenied:
            return RLX420_E_ACCESS;
        case OpenFailure::Busy:
            return RLX420_E_BUSY;
        case OpenFailure::WrongLayout:
            return RLX420_E_LAYOUT;
        case OpenFailure::Io:
            break;
    }
    return RLX420_E_IO;
}

using PassedOver = rlx::platform::PassedOver;
// recordOf() casts the reason to int and IO_PassedOverText() casts it back, so both sides must
// keep the same numbers.
static_assert(RLX420_PASSED_OVER_NONE == static_cast<int>(PassedOver::None) &&
              RLX420_PASSED_OVER_CONFIGURATION == static_cast<int>(PassedOver::Configuration) &&
              RLX420_PASSED_OVER_NO_INTERFACE == static_cast<int>(PassedOver::NoInterface) &&
              RLX420_PASSED_OVER_ENDPOINTS == static_cast<int>(PassedOver::Endpoints) &&
              RLX420_PASSED_OVER_NOT_NAMED == static_cast<int>(PassedOver::NotNamed));

/// The record IO_ListUnits() hands out for \p candidate.
RLX420UsbUnit recordOf(const rlx::platform::UsbCandidate &candidate) {
    RLX420UsbUnit record{};
    record.size = sizeof record;
    const std::string name = rlx::usbAddressName(candidate.address);
    // The count includes the terminator, so a name that fits arrives whole; a longer one is cut,
    // and the next line ends it.
    std::memcpy(record.address, name.c_str(), std::min(name.size() + 1, sizeof record.address));
    record.address[sizeof record.address - 1] = '\0';
    record.bus = candidate.address.bus;
    record.device = candidate.address.device;
    record.vendor = candidate.id.vendor;
    record.product = candidate.id.product;
    record.chosen = candidate.chosen ? 1 : 0;
    record.passedOver = static_cast<int>(candidate.passedOver);
    return record;
}
}  // namespace

extern "C" {

RLX420_API const char *IO_ResultName(int result) {
    return rlx::session::resultName(result);
}
RLX420_API const char *IO_ResultText(int result) {
    return rlx::session::resultText(result);
}

// A null name falls back on the RLX420_UNIT environment variable; an empty one does not and is
// parsed as it stands.
RLX420_API int IO_OpenUnit(const char *name) {
    try {
        const rlx::UnitChoice choice =
            rlx::parseUnitChoice(name != nullptr ? name : std::getenv("RLX420_UNIT"));
        // Refused before openConnection() is called, because that ends the current connection
        // first: a name that cannot be parsed leaves an open unit open.
        if (std::holds_alternative<rlx::NoUnitChoice>(choice)) {
            rlx::log::debug(
                rlx::log::Category::Session,
                "'%s' names no unit (usb, usb:VVVV:PPPP, libusb:BBB:DDD, sim, unix:PATH)",
                name != nullptr ? name : "");
            return RLX420_E_INVALID;
        }
        // Only a start value; openConnection() replaces it before it returns.
        rlx::platform::OpenFailure failure = rlx::platform::OpenFailure::Io;
        return rlx::libraryGlobals().openConnection(choice, failure) == RLX420_OPENED
                   ? RLX420_OK
                   : resultOf(failure);
    } catch (...) {
        return RLX420_E_IO;
    }
}

// Returns how many units were found, not how many records were written, so a result above count
// means that the array was too short. With count 0 the array may be null and nothing is written.
RLX420_API int IO_ListUnits(const char *name, RLX420UsbUnit *units, unsigned int count) {
    // The first version's record ends with passedOver; a longer one is filled as far as known.
    constexpr std::size_t kFirstSize = offsetof(RLX420UsbUnit, passedOver) + sizeof(int);
    // Only the first record's size is looked at; it stands for the whole array, so the others need
    // not be set.
    if (count > 0 && (units == nullptr || units[0].size < kFirstSize)) return RLX420_E_INVALID;
    try {
        const rlx::UnitChoice choice =
            rlx::parseUnitChoice(name != nullptr ? name : std::getenv("RLX420_UNIT"));
        if (std::holds_alternative<rlx::NoUnitChoice>(choice)) return RLX420_E_INVALID;
        const auto candidates = rlx::listUsbUnits(choice);
        // No list at all is an input/output failure, unlike an empty list, which returns 0.
        if (!candidates) return RLX420_E_IO;
        if (candidates->size() > static_cast<std::size_t>(INT_MAX)) return RLX420_E_IO;
        // The host's own record size is the step. With records of 64 bytes the third starts at
        // byte 128, whatever size this build gives the struct.
        const std::size_t stride = count > 0 ? units[0].size : 0;
        auto *bytes = reinterpret_cast<unsigned char *>(units);
        // Stops at the shorter of the list and the host's array.
        for (std::size_t i = 0; i < candidates->size() && i < count; ++i) {
            const RLX420UsbUnit record = recordOf((*candidates)[i]);
            unsigned char *at = bytes + i * stride;
            // A shorter host record gets the front part, and a longer one keeps its tail as the
            // host left it.
            std::memcpy(at, &record, std::min(stride, sizeof record));
            const auto size = static_cast<unsigned int>(stride);
            // Restores the host's size at the start of the record, where the copy has just put
            // this build's.
            std::memcpy(at, &size, sizeof size);
        }
        return static_cast<int>(candidates->size());
    } catch (...) {
        return RLX420_E_IO;
    }
}

RLX420_API const char *IO_PassedOverText(int reason) {
    // Checked before the cast, so a number unknown to this build gets a general text and does not
    // reach the lookup as a value outside the enumeration.
    if (reason < RLX420_PASSED_OVER_NONE || reason > RLX420_PASSED_OVER_NOT_NAMED)
        return "passed over";
    return rlx::platform::passedOverText(static_cast<PassedOver>(reason));
}

// Combines a name with three switches. The switches can raise the form but not lower it: "upright"
// with all three at 0 stays upright, and a null name with only deskew set gives deskew.
RLX420_API int IO_CardForm(const char *name, int crop, int deskew, int upright) {
    struct Named {
        const char *name;
        int form;
    };
    static constexpr Named kForms[] = {{"frame", RLX420_CARD_FRAME},
                                       {"crop", RLX420_CARD_CROP},
                                       {"deskew", RLX420_CARD_DESKEW},
                                       {"upright", RLX420_CARD_UPRIGHT}};
    // With no name and no switch set, the whole frame is the form.
    int form = RLX420_CARD_FRAME;
    if (name != nullptr) {
        const Named *found =
            std::find_if(std::begin(kForms), std::end(kForms),
                         [&](const Named &n) { return strcasecmp(n.name, name) == 0; });
        // An unknown name is an error even when a switch would have settled the form.
        if (found == std::end(kForms)) return RLX420_E_INVALID;
        form = found->form;
    }
    // Each step implies the ones before it: the furthest asked for is the form.
    if (crop != 0) form = std::max(form, RLX420_CARD_CROP);
    // Taking the larger value relies on the constants growing from frame to upright.
    if (deskew != 0) form = std::max(form, RLX420_CARD_DESKEW);
    if (upright != 0) form = std::max(form, RLX420_CARD_UPRIGHT);
    return form;
}

// Gives the bytes one face needs. IO_CardScan() compares the request's capacity with the same
// number, and that one capacity holds for the front and the back buffer alike.
RLX420_API int IO_CardScanCapacity(const RLX420ScanRequest *request, unsigned long *capacity) {
    RLX420ScanRequest whole;
    rlx::session::ScanShape shape;
    // The order matters: sized() fills the local copy that scannable() reads, and scannable()
    // fills the shape used below.
    if (capacity == nullptr || !sized(request, whole) || !scannable(whole, shape))
        return RLX420_E_INVALID;
    // A card cut out of the frame is written over the frame, so the frame's bytes hold it too.
    *capacity = static_cast<unsigned long>(shape.faceBytes());
    return RLX420_OK;
}

// Without an open session the host's struct is not touched.
RLX420_API int IO_GetUnitState(RLX420UnitState *state) {
    if (state == nullptr) return RLX420_E_INVALID;
    return onSession([&](auto &session) { return session.unitState(*state); });
}

RLX420_API int IO_CardDraw(int timeoutMs) {
    return onSession([&](auto &session) { return session.draw(timeoutMs); });
}

RLX420_API int IO_CardScan(const RLX420ScanRequest *request, RLX420ScanResult *result) {
    RLX420ScanRequest whole;
    rlx::session::ScanShape shape;
    // Declared outside the session call, so its destructor hands the result back once the call is
    // over.
    SizedResult sizedResult(result);
    // The checks run from left to right, each on what the one before it filled in. A request
    // refused here leaves the host's result untouched.
    if (!sizedResult.valid() || !sized(request, whole) || !scannable(whole, shape) ||
        whole.front == nullptr || whole.back == nullptr || whole.capacity < shape.faceBytes())
        return RLX420_E_INVALID;
    // whole() is evaluated only when a session exists, so a missing one leaves the result as it
    // was. If the scan throws, the host still gets what had been filled in so far.
    return onSession(
        [&](auto &session) { return session.scan(whole, shape, sizedResult.whole()); });
}

// Starts a scan whose rows are fetched with IO_CardScanNext(). The request's buffers and capacity
// are not looked at here, since the rows go to the buffers of each later call.
RLX420_API int IO_CardScanBegin(const RLX420ScanRequest *request, RLX420ScanResult *result) {
    RLX420ScanRequest whole;
    rlx::session::ScanShape shape;
    SizedResult sizedResult(result);
    // The host takes the rows itself; the stripe it reads itself before the card moves.
    if (!sizedResult.valid() || !sized(request, whole) || !scannable(whole, shape) ||
        whole.card != RLX420_CARD_FRAME || whole.tracks != nullptr)
        return RLX420_E_INVALID;
    return onSession(
        [&](auto &session) { return session.scanBegin(shape, whole.then, sizedResult.whole()); });
}

RLX420_API int IO_CardScanNext(unsigned char *front, unsigned char *back, int maxRows, int *rows) {
    if (front == nullptr || back == nullptr || rows == nullptr || maxRows < 1)
        return RLX420_E_INVALID;
    *rows = 0;
    // The row count is passed by reference and was set to 0 above, so a missing session reads as
    // no rows. Arguments refused before that leave it alone.
    return onSession([&](auto &session) { return session.scanNext(front, back, maxRows, *rows); });
}

RLX420_API int IO_CardScanEnd(void) {
    return onSession([](auto &session) { return session.scanEnd(); });
}

// Any value of raw other than 0 asks for the raw form.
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
    return onSession([&](auto &session) { return session.waitTaken(timeoutMs); });
}

// Does not go through onSession(): the request is made without a session object, so it has no
// result and needs no open connection.
RLX420_API void IO_CardCancel(void) {
    rlx::session::requestCancel();
}

RLX420_API void IO_CardCancelClear(void) {
    rlx::session::clearCancel();
}

RLX420_API int IO_CardReadIdentity(const char *directory, unsigned char *record) {
    if (directory == nullptr || directory[0] == '\0' || record == nullptr) return RLX420_E_INVALID;
    // The directory is tested inside the call, so a missing session is reported before an unusable
    // directory.
    return onSession([&](auto &session) {
        if (!rlx::platform::isWritableDirectory(directory)) return RLX420_E_FILE;
        return session.readIdentity(directory, record);
    });
}

RLX420_API int IO_CardReadChip(const char *directory, RLX420Chip *chip) {
    // The whole struct is required here; unlike a scan result, a shorter one is refused and left
    // untouched.
    if (directory == nullptr || directory[0] == '\0' || chip == nullptr ||
        chip->size < sizeof(RLX420Chip))
        return RLX420_E_INVALID;
    // Kept over the clearing below, which would wipe it.
    const unsigned int size = chip->size;
    std::memset(chip, 0, sizeof *chip);
    chip->size = size;
    // Set to a failure in advance, so that a missing session or an early return does not leave a
    // cleared field to pass for an answer.
    chip->samResult = RLX420_E_UNIT;
    // Assigned after the session call has ended, so the struct and the return value agree, and
    // this code replaces anything the session put there.
    chip->result = onSession([&](auto &session) {
        if (!rlx::platform::isWritableDirectory(directory)) return RLX420_E_FILE;
        return session.readChip(directory, *chip);
    });
    return chip->result;
}

// Returns the length of the full text in bytes without the terminator, even when less was copied.
// A null text with size 0 just asks for the length; a null text with any other size is refused.
RLX420_API int IO_IdentityText(const unsigned char *record, int field, char *text,
                               unsigned int size) {
    try {
        const auto value = rlx::session::identityText(record, field);
        if (!value || (text == nullptr && size > 0)) return RLX420_E_INVALID;
        if (value->size() > static_cast<std::size_t>(INT_MAX)) return RLX420_E_INVALID;
        if (size > 0) {
            // One byte is held back for the terminator. The cut is left to utf8Prefix() and not to
            // a plain minimum, as a byte count alone could split a character of several bytes.
            const std::size_t copied = rlx::session::utf8Prefix(*value, size - 1);
            std::memcpy(text, value->data(), copied);
            text[copied] = '\0';
        }
        return static_cast<int>(value->size());
    } catch (...) {
        // Every failure, running out of memory included, gives the same code as a bad argument.
        return RLX420_E_INVALID;
    }
}

RLX420_API const char *IO_IdentityFieldName(int field) {
    return rlx::session::identityFieldName(field);
}

}  // extern "C"
