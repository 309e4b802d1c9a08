// CScannerApi.cpp: the API object's construction and CloseDevice.
#include "api/CScannerApi.h"

#include "platform/Files.h"

namespace rlx {

CScannerApi::CScannerApi(CUsbPort &port, CScannerIf &device, CTraceLog *traceSink,
                         bool freshConnection)
    : port_(port), device_(device) {
    if (!freshConnection) return;
    platform::removeFile(platform::driveCPath("c:\\wdrlusb.txt"));
    platform::removeFile(platform::driveCPath("c:\\usbgan.txt"));
    if (traceSink != nullptr) traceSink->Append(traceSeparator().c_str());
}

// Goes straight to the port, past the device object, and answers 1 whatever closing did.
std::int32_t CScannerApi::CloseDevice() {
    port_.Close();
    return 1;
}

}  // namespace rlx
