// CDuplexScanner.h: the device object of a connection: every operation of the unit.
#pragma once

#include <cstdint>
#include <span>

#include "calib/CalibData.h"
#include "device/CScannerIf.h"
#include "device/CTraceLog.h"
#include "device/CommandTable.h"
#include "scan/LinePipeline.h"
#include "scan/ScanModeBlock.h"
#include "usb/CUsbPort.h"

namespace rlx {

/// \brief The one device class. Plain commands run through one exchange routine driven by the
/// command table; composite operations live with their subsystems (scan/, calib/, rfid/).
class CDuplexScanner : public CScannerIf {
public:
    /// \param port the connection's transport, owned by the model object and outliving this.
    explicit CDuplexScanner(CUsbPort &port);
    ~CDuplexScanner() override;

    std::int32_t EndScan() override;
    std::int32_t StartClean() override;
    std::int32_t GetDeviceStatus(std::uint32_t *status) override;
    std::int32_t ResetDevice() override;
    std::int32_t GetScanCount(std::uint32_t *count) override;
    std::int32_t CancelClean() override;
    std::int32_t StartCalib() override;
    std::int32_t AbortCalib() override;
    std::int32_t BeginScan() override;
    std::int32_t StartScan() override;
    std::int32_t CancelScan() override;
    std::int32_t ReadScanBlock(std::uint8_t *block, std::uint32_t dataBytes) override;
    void WaitUntilIdle() override;
    std::int32_t StopMotor() override;
    std::int32_t StartMotor(std::uint32_t param) override;
    std::int32_t ConfiscateCard() override;
    std::int32_t EjectCard() override;
    std::int32_t GetSensorStatus(std::uint32_t *status) override;
    std::int32_t GetCardStatus(std::uint32_t *status) override;
    std::int32_t SetScanMode(const std::uint8_t *mode) override;
    std::int32_t GetScanMode(std::uint8_t *mode) override;
    std::int32_t GetScanDataLength(std::uint32_t *length) override;
    std::int16_t GetImageBlockK5(std::uint8_t *up, std::uint8_t *down, std::int16_t lineCount,
                                 std::int32_t variant) override;
    std::int32_t GetMagcardDataLength(std::uint32_t selector, std::uint32_t *length) override;
    std::int32_t GetMagcardData(std::uint32_t selector, std::uint8_t *buffer,
                                const std::uint32_t *length) override;
    std::int32_t GetMagcardRawData(std::uint32_t selector, std::uint8_t *buffer,
                                   const std::uint32_t *length) override;
    std::int32_t GetMagcardRawDataLength(std::uint32_t selector, std::uint32_t *length) override;
    std::int32_t StartProg() override;
    std::int32_t ProgData(const std::uint8_t *data, std::uint32_t count) override;
    std::int32_t StopProg() override;
    std::int32_t GetChipID(std::uint32_t *chipId) override;
    std::int32_t Beep(std::uint32_t param) override;
    std::int32_t GetVersion(char *text) override;
    std::int32_t GetCalibData(std::uint8_t *buffer) override;
    /// \brief GetCalibData, also handing out the unit's status word of the reply (which
    /// GetCalibData does not examine), for callers that must not use a refused block.
    std::int32_t ReadCalibration(std::uint8_t *buffer, std::uint32_t &unitStatus);
    std::int32_t InitCalibdata() override;
    std::int32_t SetCalibdata() override;
    std::int32_t StartRFID() override;
    std::int32_t StopRFID() override;
    std::int32_t RequestCard(std::uint32_t *cardType) override;
    std::int32_t HaltCard(const std::uint8_t *cardParam) override;
    std::int32_t ReadCard(const std::uint8_t *cardParam, std::uint8_t *data,
                          std::uint32_t *length) override;
    std::int32_t ReadSNR(const std::uint8_t *cardParam, std::uint8_t *reply,
                         const std::uint32_t *length) override;
    std::int32_t GetSAMInfo(char *text, std::int32_t unused) override;
    std::int32_t ReadRFIDInfo(std::uint8_t *buffer) override;
    std::int32_t StartSuckCard() override;
    std::int32_t CancelSuckCard() override;
    std::int32_t CalibBmpFile(const char *directory) override;

    /// \brief The trace sink lines go to; nullptr (the default) writes none.
    void setTraceSink(CTraceLog *sink) { trace_ = sink; }
    const CalibData &calibData() const { return calib_; }
    CalibData &calibData() { return calib_; }
    const ScanModeBlock &scanMode() const { return scanMode_; }
    /// \brief The instruction paths image retrieval corrects and places with: the widest this
    /// processor runs, unless a test or benchmark chooses others (which must be available).
    void setImagePaths(ImagePaths paths) { imagePaths_ = paths; }

    /// \brief What one exchange came to: the result, and whether the reply was read.
    enum class Stage { Unsent, Unanswered, Replied };
    struct Outcome {
        std::int32_t result;
        Stage stage;
        bool replied() const { return stage == Stage::Replied; }
    };

    /// \brief Writes the header (code and parameter length from \p row, reply length as
    /// given) with \p params in one transfer. \return true when the unit took it.
    bool sendCommand(const CommandRow &row, std::span<const std::uint8_t> params,
                     std::uint32_t headerReplyLength);
    /// \brief One reply read for \p row's command. \return true when the transport delivered.
    bool receive(const CommandRow &row, std::uint8_t *buffer, std::uint32_t count);
    /// \brief Logs a status word other than 0 as the failing stage of \p row's exchange.
    void noteStatus(const CommandRow &row, std::int32_t status);
    /// \brief One read of data that must all arrive: fewer than \p minimum bytes is a failure,
    /// so no byte the unit did not send is ever taken for data.
    bool receiveAtLeast(const CommandRow &row, std::uint8_t *buffer, std::uint32_t count,
                        std::uint32_t minimum);
    /// \brief The whole exchange: header, then \p reply read in one transfer. The result is
    /// the reply's status word, or the row's failure result.
    Outcome exchange(const CommandRow &row, std::span<const std::uint8_t> params,
                     std::span<std::uint8_t> reply, std::uint32_t headerReplyLength);
    /// \brief Writes the row's trace line, if it has one and a sink is installed.
    void trace(const CommandRow &row, std::int32_t result, std::uint32_t value = 0);

private:
    /// \brief A status (and value) command of the table: exchange, value word, trace.
    std::int32_t plain(Command id, std::span<const std::uint8_t> params = {},
                       std::uint32_t *value = nullptr);
    std::int32_t plainWithWord(Command id, std::uint32_t word);
    /// \brief A status-and-value command; a null out-variable is refused before sending.
    std::int32_t plainQuery(Command id, std::uint32_t *value);
    std::int32_t stripeContent(Command id, std::uint32_t selector, std::uint8_t *buffer,
                               const std::uint32_t *length);

    CUsbPort &port_;
    CTraceLog *trace_ = nullptr;
    CalibData calib_;
    ScanModeBlock scanMode_;
    ImagePaths imagePaths_ = activeImagePaths();
};

}  // namespace rlx
