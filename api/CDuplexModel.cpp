// CDuplexModel.cpp: construction and release order of a connection's objects.
#include "api/CDuplexModel.h"

#include "api/UnitBackends.h"

namespace rlx {

CDuplexModel::CDuplexModel()
    : CDuplexModel(std::make_unique<CEzUsbPort>(CEzUsbPort::LinkOpener(openConfiguredLink))) {}

CDuplexModel::CDuplexModel(std::unique_ptr<CEzUsbPort> port)
    : port_(std::move(port)), device_(std::make_unique<CDuplexScanner>(*port_)) {}

CDuplexModel::~CDuplexModel() {
    device_.reset();
    port_.reset();
}

}  // namespace rlx
