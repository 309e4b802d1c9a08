// CDuplexModel.h: the model object of a connection: owns its transport and device object.
#pragma once

#include <memory>

#include "device/CDuplexScanner.h"
#include "usb/CEzUsbPort.h"

namespace rlx {

class CScannerModel {
public:
    virtual ~CScannerModel() = default;
};

/// \brief Creates the transport (which opens the unit RLX420_UNIT names) and then the device
/// object; releases them in the opposite order.
class CDuplexModel : public CScannerModel {
public:
    CDuplexModel();
    /// \brief A model over a given transport (the disconnected stand-in uses a closed one).
    explicit CDuplexModel(std::unique_ptr<CEzUsbPort> port);
    ~CDuplexModel() override;

    CEzUsbPort &port() { return *port_; }
    CDuplexScanner &device() { return *device_; }

private:
    std::unique_ptr<CEzUsbPort> port_;
    std::unique_ptr<CDuplexScanner> device_;
};

}  // namespace rlx
