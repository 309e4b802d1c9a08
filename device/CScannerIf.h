// CScannerIf.h: the device interface; every operation does nothing by default.
#pragma once

#include <cstdint>

namespace rlx {

/// \brief The unit's operations in the order hosts of the interface expect them. A device class
/// overrides what it implements; the defaults answer 0 and send nothing.
class CScannerIf {
public:
    virtual std::int32_t Reserved0() { return 0; }
    virtual std::int32_t EndScan() { return 0; }
    virtual std::int32_t StartClean() { return 0; }
    virtual std::int32_t GetDeviceStatus(std::uint32_t * /*status*/) { return 0; }
    virtual std::int32_t ResetDevice() { return 0; }
    virtual std::int32_t GetScanCount(std::uint32_t * /*count*/) { return 0; }
    virtual std::int32_t CancelClean() { return 0; }
    virtual std::int32_t StartCalib() { return 0; }
    virtual std::int32_t AbortCalib() { return 0; }
    virtual std::int32_t BeginScan() { return 0; }
    virtual std::int32_t StartScan() { return 0; }
    virtual std::int32_t CancelScan() { return 0; }
    virtual std::int32_t ReadScanBlock(std::uint8_t * /*block*/, std::uint32_t /*dataBytes*/) {
        return 0;
    }
    virtual void WaitUntilIdle() {}
    virtual std::int32_t StopMotor() { return 0; }
    virtual std::int32_t StartMotor(std::uint32_t /*param*/) { return 0; }
    virtual std::int32_t ConfiscateCard() { return 0; }
    virtual std::int32_t EjectCard() { return 0; }
    virtual std::int32_t GetSensorStatus(std::uint32_t * /*status*/) { return 0; }
    virtual std::int32_t GetCardStatus(std::uint32_t * /*status*/) { return 0; }
    /// \param mode the 20 bytes of a scan-mode record
    virtual std::int32_t SetScanMode(const std::uint8_t * /*mode*/) { return 0; }
    virtual std::int32_t GetScanMode(std::uint8_t * /*mode*/) { return 0; }
    virtual std::int32_t GetScanDataLength(std::uint32_t * /*length*/) { return 0; }
    virtual std::int16_t GetImageBlockK5(std::uint8_t * /*up*/, std::uint8_t * /*down*/,
                                         std::int16_t /*lineCount*/, std::int32_t /*variant*/) {
        return 0;
    }
    virtual std::int32_t GetMagcardDataLength(std::uint32_t /*selector*/,
                                              std::uint32_t * /*length*/) {
        return 0;
    }
    virtual std::int32_t GetMagcardData(std::uint32_t /*selector*/, std::uint8_t * /*buffer*/,
                                        const std::uint32_t * /*length*/) {
        return 0;
    }
    virtual std::int32_t GetMagcardRawData(std::uint32_t /*selector*/, std::uint8_t * /*buffer*/,
                                           const std::uint32_t * /*length*/) {
        return 0;
    }
    virtual std::int32_t GetMagcardRawDataLength(std::uint32_t /*selector*/,
                                                 std::uint32_t * /*length*/) {
        return 0;
    }
    virtual std::int32_t StartProg() { return 0; }
    virtual std::int32_t ProgData(const std::uint8_t * /*data*/, std::uint32_t /*count*/) {
        return 0;
    }
    virtual std::int32_t StopProg() { return 0; }
    virtual std::int32_t GetChipID(std::uint32_t * /*chipId*/) { return 0; }
    virtual std::int32_t Beep(std::uint32_t /*param*/) { return 0; }
    virtual std::int32_t GetVersion(char * /*text*/) { return 0; }
    virtual std::int32_t GetCalibData(std::uint8_t * /*buffer*/) { return 0; }
    virtual std::int32_t InitCalibdata() { return 0; }
    virtual std::int32_t SetCalibdata() { return 0; }
    virtual std::int32_t StartRFID() { return 0; }
    virtual std::int32_t StopRFID() { return 0; }
    virtual std::int32_t RequestCard(std::uint32_t * /*cardType*/) { return 0; }
    virtual std::int32_t HaltCard(const std::uint8_t * /*cardParam*/) { return 0; }
    virtual std::int32_t ReadCard(const std::uint8_t * /*cardParam*/, std::uint8_t * /*data*/,
                                  std::uint32_t * /*length*/) {
        return 0;
    }
    virtual std::int32_t ReadSNR(const std::uint8_t * /*cardParam*/, std::uint8_t * /*reply*/,
                                 const std::uint32_t * /*length*/) {
        return 0;
    }
    virtual std::int32_t GetSAMInfo(char * /*text*/, std::int32_t /*unused*/) { return 0; }
    virtual std::int32_t ReadRFIDInfo(std::uint8_t * /*buffer*/) { return 0; }
    virtual std::int32_t StartSuckCard() { return 0; }
    virtual std::int32_t CancelSuckCard() { return 0; }
    virtual std::int32_t CalibBmpFile(const char * /*directory*/) { return 0; }
    virtual ~CScannerIf() = default;
};

}  // namespace rlx
