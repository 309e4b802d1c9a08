// CLibraryGlobals.h: the library-wide connection state and its owner.
#pragma once

#include <functional>
#include <memory>

#include "api/CDuplexModel.h"
#include "api/CScannerApi.h"
#include "api/UnitBackends.h"
#include "device/CTraceLog.h"
#include "session/CardSession.h"

namespace rlx {

/// \brief Owns the API object, the model object and the trace sink; releases them at unload.
class CLibraryGlobals {
public:
    CLibraryGlobals() = default;
    virtual ~CLibraryGlobals();

    /// \brief The IO_HasScanner sequence. \return 1 when the transport opened, else 0.
    int openConnection(const char *deviceType);
    /// \brief The same sequence over a link the caller opened (a fuzzer's unit) instead of the
    /// one RLX420_UNIT names; a null link is a transport that did not open.
    int openConnection(const char *deviceType, std::unique_ptr<platform::UnitLink> link);
    /// \brief The IO_OpenUnit sequence: as IO_HasScanner, on the unit \p choice names;
    /// \p failure receives why it did not open (when the result is 0).
    int openConnection(const UnitChoice &choice, platform::OpenFailure &failure);
    /// \brief The card session of the open connection; nullptr without one.
    session::CardSession *session() { return session_.get(); }
    /// \brief Forgets the card session (the connection closes).
    void endSession() { session_.reset(); }
    /// \brief The API object of the connection; with none, a stand-in whose transport is closed.
    CScannerApi &api();
    /// \brief Installs (true) or releases (false) the trace sink.
    void setTraceLog(bool enable);

private:
    int open(const char *deviceType,
             const std::function<std::unique_ptr<CDuplexModel>()> &makeModel);

    std::unique_ptr<CScannerApi> api_;
    std::unique_ptr<CDuplexModel> model_;
    std::unique_ptr<CTraceLog> traceSink_;
    std::unique_ptr<session::CardSession> session_;
    std::unique_ptr<CDuplexModel> closedModel_;
    std::unique_ptr<CScannerApi> closedApi_;
};

CLibraryGlobals &libraryGlobals();

}  // namespace rlx
