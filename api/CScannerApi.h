// CScannerApi.h: the object every exported device function passes through.
#pragma once

#include <cstdint>

#include "device/CDuplexScanner.h"
#include "usb/CUsbPort.h"

namespace rlx {

/// \brief Forwards each export to the device object of the connection, unchanged.
class CScannerApi {
public:
    /// \brief For a new connection (\p freshConnection) deletes the trace file and
    /// "c:\usbgan.txt" and, with a sink, writes a separator line.
    CScannerApi(CUsbPort &port, CScannerIf &device, CTraceLog *traceSink,
                bool freshConnection = true);
    virtual ~CScannerApi() = default;

    // The one call that uses port_ rather than device_, hence its body in the source file.
    virtual std::int32_t CloseDevice();
    virtual std::int32_t StartClean() { return device_.StartClean(); }
    virtual std::int32_t ResetDevice() { return device_.ResetDevice(); }
    virtual std::int32_t GetDeviceStatus(std::uint32_t *v) { return device_.GetDeviceStatus(v); }
    virtual std::int32_t GetScanCount(std::uint32_t *v) { return device_.GetScanCount(v); }
    virtual std::int32_t CancelClean() { return device_.CancelClean(); }
    virtual std::int32_t BeginScan() { return device_.BeginScan(); }
    virtual std::int32_t CancelScan() { return device_.CancelScan(); }
    // The buffer comes first and its size second; the size is passed on as given, so it must not
    // exceed what the buffer holds.
    virtual std::int32_t ReadScanBlock(std::uint8_t *b, std::uint32_t n) {
        return device_.ReadScanBlock(b, n);
    }
    virtual std::int32_t StartCalib() { return device_.StartCalib(); }
    virtual std::int32_t AbortCalib() { return device_.AbortCalib(); }
    virtual std::int32_t EndScan() { return device_.EndScan(); }
    virtual std::int32_t StopMotor() { return device_.StopMotor(); }
    virtual std::int32_t StartMotor(std::uint32_t p) { return device_.StartMotor(p); }
    virtual std::int32_t ConfiscateCard() { return device_.ConfiscateCard(); }
    virtual std::int32_t EjectCard() { return device_.EjectCard(); }
    virtual std::int32_t GetSensorStatus(std::uint32_t *v) { return device_.GetSensorStatus(v); }
    virtual std::int32_t GetCardStatus(std::uint32_t *v) { return device_.GetCardStatus(v); }
    // The mode travels as bytes here, while the C export takes it as an array of unsigned int and
    // casts the pointer.
    virtual std::int32_t SetScanMode(const std::uint8_t *m) { return device_.SetScanMode(m); }
    virtual std::int32_t GetScanMode(std::uint8_t *m) { return device_.GetScanMode(m); }
    virtual std::int32_t GetScanDataLength(std::uint32_t *v) {
        return device_.GetScanDataLength(v);
    }
    // The result is 16 bits wide, as is the line count; the export cuts its int argument down to
    // this width before calling.
    virtual std::int16_t GetImageBlockK5(std::uint8_t *up, std::uint8_t *down, std::int16_t lines,
                                         std::int32_t variant) {
        return device_.GetImageBlockK5(up, down, lines, variant);
    }
    // Reports a length through its pointer, where GetMagcardData() takes one.
    virtual std::int32_t GetMagcardDataLength(std::uint32_t s, std::uint32_t *n) {
        return device_.GetMagcardDataLength(s, n);
    }
    // The length is const: it tells the device object how much is wanted and cannot carry back how
    // much came.
    virtual std::int32_t GetMagcardData(std::uint32_t s, std::uint8_t *b, const std::uint32_t *n) {
        return device_.GetMagcardData(s, b, n);
    }
    virtual std::int32_t GetMagcardRawDataLength(std::uint32_t s, std::uint32_t *n) {
        return device_.GetMagcardRawDataLength(s, n);
    }
    // Takes its length as GetMagcardData() does, read but not written.
    virtual std::int32_t GetMagcardRawData(std::uint32_t s, std::uint8_t *b,
                                           const std::uint32_t *n) {
        return device_.GetMagcardRawData(s, b, n);
    }
    virtual std::int32_t StartProg() { return device_.StartProg(); }
    virtual std::int32_t ProgData(const std::uint8_t *d, std::uint32_t n) {
        return device_.ProgData(d, n);
    }
    virtual std::int32_t StopProg() { return device_.StopProg(); }
    virtual std::int32_t GetChipID(std::uint32_t *v) { return device_.GetChipID(v); }
    virtual std::int32_t Beep(std::uint32_t p) { return device_.Beep(p); }
    // No size goes with the text, so the caller's buffer must be large enough for whatever the
    // device object writes.
    virtual std::int32_t GetVersion(char *t) { return device_.GetVersion(t); }
    virtual std::int32_t GetCalibData(std::uint8_t *b) { return device_.GetCalibData(b); }
    virtual std::int32_t InitCalibdata() { return device_.InitCalibdata(); }
    virtual std::int32_t SetCalibdata() { return device_.SetCalibdata(); }
    virtual std::int32_t StopRFID() { return device_.StopRFID(); }
    virtual std::int32_t StartRFID() { return device_.StartRFID(); }
    virtual std::int32_t HaltCard(const std::uint8_t *p) { return device_.HaltCard(p); }
    virtual std::int32_t RequestCard(std::uint32_t *t) { return device_.RequestCard(t); }
    // The length is not const here, so it can be changed for the caller; in ReadSNR() it can only
    // be read.
    virtual std::int32_t ReadCard(const std::uint8_t *p, std::uint8_t *d, std::uint32_t *n) {
        return device_.ReadCard(p, d, n);
    }
    virtual std::int32_t ReadSNR(const std::uint8_t *p, std::uint8_t *r, const std::uint32_t *n) {
        return device_.ReadSNR(p, r, n);
    }
    // As with GetVersion(), the text has no size beside it.
    virtual std::int32_t GetSAMInfo(char *t, std::int32_t u) { return device_.GetSAMInfo(t, u); }
    virtual std::int32_t ReadRFIDInfo(std::uint8_t *b) { return device_.ReadRFIDInfo(b); }
    virtual std::int32_t StartSuckCard() { return device_.StartSuckCard(); }
    virtual std::int32_t CancelSuckCard() { return device_.CancelSuckCard(); }
    virtual std::int32_t CalibBmpFile(const char *d) { return device_.CalibBmpFile(d); }

private:
    // Neither reference owns its object. Both belong to a CDuplexModel that must outlive this
    // object, which is why CLibraryGlobals resets the API object before the model.
    CUsbPort &port_;
    CScannerIf &device_;
};

}  // namespace rlx
