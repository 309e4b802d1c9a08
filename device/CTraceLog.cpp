// CTraceLog.cpp: trace texts and the trace file.
#include "device/CTraceLog.h"

#include <cstdio>

#include "platform/Files.h"

namespace rlx {

namespace {
const char *traceName(TraceFormat format) {
    switch (format) {
        case TraceFormat::ResetDevice:
            return "ResetDevice";
        case TraceFormat::GetDeviceStatus:
            return "GetDeviceStatus";
        case TraceFormat::GetScanCount:
            return "GetScanCount";
        case TraceFormat::StartClean:
            return "StartClean";
        case TraceFormat::CancelClean:
            return "CancelClean";
        case TraceFormat::GetScanMode:
            return "GetScanMode";
        case TraceFormat::StartScan:
            return "StartScan";
        case TraceFormat::SetScanMode:
            return "SetScanMode";
        case TraceFormat::CancelScan:
            return "CancelScan";
        case TraceFormat::None:
            break;
    }
    return "";
}

// The unit's trace printed into a 256-byte buffer; every line fits it.
std::string printf256(const char *format, std::uint32_t a, std::uint32_t b = 0) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}
}  // namespace

void CTraceLog::Append(const char *text) {
    std::string line = text;
    // A text from formatTrace already ends in "\r\n", so this adds a second line end; the
    // separator has none and relies on it.
    line += '\n';
    platform::appendText(platform::driveCPath("c:\\wdrlusb.txt"), line);
}

std::string formatTrace(TraceFormat format, std::int32_t result, std::uint32_t value) {
    const auto word = static_cast<std::uint32_t>(result);
    const std::string head = std::string("{") + traceName(format) +
                             "}:Return the ret_status from the usb device 0x%x\r\n";
    const std::string second = "\t\t\t\t" + std::string(31, ' ') + "Return the ";
    switch (format) {
        case TraceFormat::None:
            return {};
        case TraceFormat::GetDeviceStatus:
            return printf256((head + second + "status from the usb device 0x%x\r\n").c_str(), word,
                             value);
        case TraceFormat::GetScanCount:
            return printf256(("   " + head + second + "count from the usb device 0x%x\r\n").c_str(),
                             word, value);
        default:
            return printf256(head.c_str(), word);
    }
}

std::string traceSeparator() {
    return std::string(75, '-');
}

}  // namespace rlx
