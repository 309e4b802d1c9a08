// CLibraryGlobals.cpp: opening and releasing the one connection of the process.
#include "api/CLibraryGlobals.h"

#include <memory>
#include <new>
#include <string_view>

#include "platform/Log.h"

namespace rlx {

namespace {
// A view over a string literal, so data() is zero-terminated and can be passed on as a C string.
constexpr std::string_view kDeviceType = "RLX-420TW";

// Lengths are compared first, so the loop can index both texts with one counter and a prefix such
// as "RLX-420" is refused. The text must not be null; open() tests that before calling.
bool sameTypeIgnoringCase(const char *text) {
    const std::string_view given(text);
    if (given.size() != kDeviceType.size()) return false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        // Folds ASCII capitals only, whatever the locale: 'R' (82) becomes 'r' (114), while digits
        // and '-' pass unchanged.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(given[i]) != lower(kDeviceType[i])) return false;
    }
    return true;
}

/// Without a connection, exports behave as on a connection whose transport is closed; the
/// operations that need no transfer answer 1 and do nothing.
class CDisconnectedApi final : public CScannerApi {
public:
    using CScannerApi::CScannerApi;
    std::int32_t InitCalibdata() override { return 1; }
    std::int32_t SetCalibdata() override { return 1; }
    std::int32_t CalibBmpFile(const char *) override { return 1; }
};
}  // namespace

// Users go before what they use: the session and the API object refer to the model's device, and
// the device may hold the sink's pointer, so the sink outlives the model. The closed pair follows
// the same rule.
CLibraryGlobals::~CLibraryGlobals() {
    session_.reset();
    api_.reset();
    model_.reset();
    traceSink_.reset();
    closedApi_.reset();
    closedModel_.reset();
}

int CLibraryGlobals::openConnection(const char *deviceType) {
    return open(deviceType, [] { return std::make_unique<CDuplexModel>(); });
}

int CLibraryGlobals::openConnection(const char *deviceType,
                                    std::unique_ptr<platform::UnitLink> link) {
    return open(deviceType, [&] {
        return std::make_unique<CDuplexModel>(std::make_unique<CEzUsbPort>(std::move(link)));
    });
}

int CLibraryGlobals::openConnection(const UnitChoice &choice, platform::OpenFailure &failure) {
    // The opener outlives this call (a reopen uses it again): it keeps its own note of why.
    auto why = std::make_shared<platform::OpenFailure>(platform::OpenFailure::Io);
    // The type passed is the constant itself, so the name check in open() holds and the outcome
    // rests on the unit alone.
    const int opened = open(kDeviceType.data(), [&] {
        return std::make_unique<CDuplexModel>(
            std::make_unique<CEzUsbPort>(CEzUsbPort::LinkOpener([choice, why] {
                platform::LinkOpening opening = openLink(choice);
                *why = opening.failure;
                return std::move(opening.link);
            })));
    });
    // Still Io if the opener never ran, as when memory ran out before the port existed.
    failure = *why;
    return opened;
}

int CLibraryGlobals::open(const char *deviceType,
                          const std::function<std::unique_ptr<CDuplexModel>()> &makeModel) {
    // Whatever comes next, the current connection ends first: its handles are released.
    session_.reset();
    api_.reset();
    model_.reset();
    traceSink_.reset();
    // A null or foreign type answers 0, but the former connection is already gone by then.
    if (deviceType == nullptr || !sameTypeIgnoringCase(deviceType)) return 0;
    try {
        auto model = makeModel();
        // Read while the local model still owns the port. A port that did not open still gets its
        // model and API object; it just gets no card session, and the result is 0.
        const int open = model->port().IsOpen();
        api_ = std::make_unique<CScannerApi>(model->port(), model->device(), traceSink_.get());
        model_ = std::move(model);
        if (open)
            session_ = std::make_unique<session::CardSession>(model_->device(),
                                                              session::configuredStatusTable());
        log::info(log::Category::Api, "connection %s", open ? "open" : "not open");
        return open;
    } catch (const std::bad_alloc &) {
        api_.reset();
        return 0;
    }
}

CScannerApi &CLibraryGlobals::api() {
    if (api_) return *api_;
    if (!closedApi_) {
        closedModel_ = std::make_unique<CDuplexModel>(
            std::make_unique<CEzUsbPort>(std::unique_ptr<platform::UnitLink>()));
        closedApi_ = std::make_unique<CDisconnectedApi>(closedModel_->port(),
                                                        closedModel_->device(), nullptr, false);
    }
    return *closedApi_;
}

void CLibraryGlobals::setTraceLog(bool enable) {
    if (enable) {
        // Enabling twice keeps the sink already in use.
        if (!traceSink_) traceSink_ = std::make_unique<CTraceLog>();
    } else {
        traceSink_.reset();
    }
    if (model_) model_->device().setTraceSink(traceSink_.get());
}

CLibraryGlobals &libraryGlobals() {
    // Constructed on the first call and destroyed at normal process exit, which runs the
    // destructor's release order.
    static CLibraryGlobals globals;
    return globals;
}

}  // namespace rlx
