// CommandTable.h: every command of the unit as data: code, lengths, failure results, trace.
#pragma once

#include <cstdint>

namespace rlx {

/// The trace line a command writes, named by the format it uses.
enum class TraceFormat : std::uint8_t {
    None,
    ResetDevice,
    GetDeviceStatus,
    GetScanCount,
    StartClean,
    CancelClean,
    GetScanMode,
    StartScan,
    SetScanMode,
    CancelScan,
};

enum class Command : std::uint8_t {
    ResetDevice,
    GetScanCount,
    StartSuckCard,
    CancelSuckCard,
    GetDeviceStatus,
    GetCalibData,
    GetSensorStatus,
    GetCardStatus,
    StartClean,
    CancelClean,
    StartCalib,
    AbortCalib,
    BeginScan,
    StartScan,
    CancelScan,
    SetScanMode,
    GetScanMode,
    GetScanDataLength,
    ReadScanBlock,
    GetMagcardDataLength,
    GetMagcardData,
    GetMagcardRawDataLength,
    GetMagcardRawData,
    ConfiscateCard,
    EjectCard,
    StartRFID,
    StopRFID,
    RequestCard,
    HaltCard,
    ReadCard,
    ReadSNR,
    StartMotor,
    StopMotor,
    StartProg,
    ProgData,
    StopProg,
    GetVersion,
    GetChipID,
    Beep,
    kCount,
};

/// \brief One row of the command table. Lengths of 0 with a variable size are filled in by
/// the operation (ProgData, ReadScanBlock, the stripe contents, ReadCard, ReadSNR).
struct CommandRow {
    Command id;
    const char *name;
    std::uint32_t code;
    std::uint32_t paramBytes;
    std::uint32_t replyBytes;
    std::int32_t writeFails;  ///< result when the header cannot be written
    std::int32_t readFails;   ///< result when the reply cannot be read
    TraceFormat trace;
    bool traceOnWriteFailure;  ///< the one command that traces even an unsent header
};

const CommandRow &commandRow(Command id);

}  // namespace rlx
