// CommandTable.cpp: the command table of the unit.
#include "device/CommandTable.h"

#include <array>

namespace rlx {

namespace {
using enum Command;
using T = TraceFormat;

constexpr std::uint32_t code(std::uint32_t number) {
    return 0xAA550000u | number;
}

// A command that never reached the unit answers 1, never 0: 0 is the unit's own success, and
// a host must not take an unsent command (or firmware data) for a done one. ResetDevice is the
// exception: the unit resets instead of answering, so its result is the reply word, 0 when
// nothing came, whatever the exchange did.
// name, code, parameter bytes, reply bytes, write fails, read fails, trace, trace unsent
constexpr std::array<CommandRow, static_cast<std::size_t>(kCount)> kTable{{
    {ResetDevice, "ResetDevice", code(0x0001), 0, 4, 0, 0, T::ResetDevice, true},
    {GetScanCount, "GetScanCount", code(0x0101), 0, 8, 1, 3, T::GetScanCount, false},
    {StartSuckCard, "StartSuckCard", code(0x0102), 0, 4, 1, 3, T::CancelScan, false},
    {CancelSuckCard, "CancelSuckCard", code(0x0103), 0, 4, 1, 3, T::CancelScan, false},
    {GetDeviceStatus, "GetDeviceStatus", code(0x0201), 0, 8, 1, 3, T::GetDeviceStatus, false},
    {GetCalibData, "GetCalibData", code(0x0202), 0, 23188, 1, 1, T::None, false},
    {GetSensorStatus, "GetSensorStatus", code(0x0204), 0, 8, 1, 1, T::None, false},
    {GetCardStatus, "GetCardStatus", code(0x0205), 0, 8, 1, 1, T::None, false},
    {StartClean, "StartClean", code(0x0301), 0, 4, 1, 3, T::StartClean, false},
    {CancelClean, "CancelClean", code(0x0302), 0, 4, 1, 3, T::CancelClean, false},
    {StartCalib, "StartCalib", code(0x0401), 0, 4, 1, 3, T::CancelScan, false},
    {AbortCalib, "AbortCalib", code(0x0402), 0, 4, 1, 3, T::CancelScan, false},
    {BeginScan, "BeginScan", code(0x0501), 0, 4, 1, 0, T::None, false},
    {StartScan, "StartScan", code(0x0501), 0, 4, 1, 3, T::StartScan, false},
    {CancelScan, "CancelScan", code(0x0502), 0, 4, 1, 3, T::CancelScan, false},
    {SetScanMode, "SetScanMode", code(0x0503), 20, 4, 1, 1, T::None, false},
    {GetScanMode, "GetScanMode", code(0x0504), 0, 24, 1, 3, T::GetScanMode, false},
    {GetScanDataLength, "GetScanDataLength", code(0x0505), 0, 8, 1, 1, T::None, false},
    {ReadScanBlock, "ReadScanBlock", code(0x0506), 4, 0, 1, 3, T::None, false},
    {GetMagcardDataLength, "GetMagcardDataLength", code(0x0507), 4, 8, 1, 1, T::None, false},
    {GetMagcardData, "GetMagcardData", code(0x0508), 8, 8, 1, 1, T::None, false},
    {GetMagcardRawDataLength, "GetMagcardRawDataLength", code(0x0509), 4, 8, 1, 1, T::None, false},
    {GetMagcardRawData, "GetMagcardRawData", code(0x050A), 8, 8, 1, 1, T::None, false},
    {ConfiscateCard, "ConfiscateCard", code(0x0601), 0, 4, 1, 1, T::None, false},
    {EjectCard, "EjectCard", code(0x0602), 0, 4, 1, 1, T::None, false},
    {StartRFID, "StartRFID", code(0x0C01), 0, 4, -1, 3, T::CancelScan, false},
    {StopRFID, "StopRFID", code(0x0C02), 0, 4, -1, 3, T::CancelScan, false},
    {RequestCard, "RequestCard", code(0x0C03), 0, 8, -1, 3, T::None, false},
    {HaltCard, "HaltCard", code(0x0C04), 32, 4, -1, 3, T::CancelScan, false},
    {ReadCard, "ReadCard", code(0x0C05), 36, 8, -1, -1, T::None, false},
    {ReadSNR, "ReadSNR", code(0x0C06), 36, 8, -1, -1, T::SetScanMode, false},
    {StartMotor, "StartMotor", code(0x1001), 4, 4, 1, 3, T::CancelScan, false},
    {StopMotor, "StopMotor", code(0x1002), 0, 4, 1, 3, T::CancelScan, false},
    {StartProg, "StartProg", code(0x2001), 0, 4, 1, 3, T::CancelScan, false},
    {ProgData, "ProgData", code(0x2002), 0, 4, 1, 3, T::CancelScan, false},
    {StopProg, "StopProg", code(0x2003), 0, 4, 1, 3, T::CancelScan, false},
    {GetVersion, "GetVersion", code(0x2004), 0, 260, 1, 3, T::CancelScan, false},
    {GetChipID, "GetChipID", code(0x2005), 0, 8, 1, 3, T::CancelScan, false},
    {Beep, "Beep", code(0x2006), 4, 4, 1, 3, T::CancelScan, false},
}};

constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (static_cast<std::size_t>(kTable[i].id) != i) return false;
    return true;
}
static_assert(tableInOrder(), "command table rows must follow the Command enumeration");
}  // namespace

const CommandRow &commandRow(Command id) {
    return kTable[static_cast<std::size_t>(id)];
}

}  // namespace rlx
