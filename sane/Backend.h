// Backend.h: the backend's process-wide state between sane_init and sane_exit.
#pragma once

#include <sane/sane.h>

#include <memory>
#include <string>
#include <vector>

#include "sane/Config.h"
#include "sane/Handle.h"

namespace rlx::sane {

class Backend {
public:
    Backend();
    ~Backend();
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;

    /// \brief The units found now; the list stays valid until the next call.
    const SANE_Device **devices();
    SANE_Status open(const std::string &name, SANE_Handle *handle);
    /// \brief The open handle behind \p handle, or nullptr for anything else.
    Handle *handle(SANE_Handle handle) const;
    void close(SANE_Handle handle);

private:
    Config config_;
    std::vector<std::string> names_;
    std::vector<SANE_Device> devices_;
    std::vector<const SANE_Device *> deviceList_;
    // The library holds one connection per process, so one device is open at a time.
    std::unique_ptr<Handle> open_;
};

}  // namespace rlx::sane
