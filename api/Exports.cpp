// Exports.cpp: the C functions hosts call; thin forwarders that never let an exception out.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "api/CLibraryGlobals.h"
#include "api/UnitBackends.h"
#include "device/LastError.h"
#include "imaging/ImageUtils.h"
#include "platform/Log.h"
#include "platform/Messages.h"
#include "rlx420.h"

using rlx::g_lastError;

namespace {
using U32 = std::uint32_t;
using U8 = std::uint8_t;

rlx::CScannerApi &api() {
    return rlx::libraryGlobals().api();
}

/// Runs \p call; an exception (out of memory, most likely) becomes \p onFailure.
template <typename Result, typename Call>
Result guarded(Result onFailure, Call &&call) noexcept {
    // The function is noexcept, so anything that got past these handlers would end the process;
    // the second handler takes what is not derived from std::exception.
    try {
        return call();
    } catch (const std::exception &error) {
        rlx::log::error(rlx::log::Category::Api, "export failed: %s", error.what());
    } catch (...) {
        rlx::log::error(rlx::log::Category::Api, "export failed");
    }
    // Reached only after a caught exception; a normal result has already been returned unchanged,
    // even when it is itself an error code.
    return onFailure;
}

/// The exports that leave their result in g_lastError.
template <typename Call>
int storing(int onFailure, Call &&call) noexcept {
    // The failure value is stored like any other result, so IO_GetDeviceError() also tells of an
    // export that threw.
    const int result = guarded(onFailure, call);
    g_lastError = result;
    return result;
}

// The cast lets the code build where uint32_t is a different type from unsigned int; it relies on
// unsigned int being 32 bits wide. The overload below does the same for lengths that are only
// read.
U32 *words(unsigned int *p) {
    return reinterpret_cast<U32 *>(p);
}
const U32 *words(const unsigned int *p) {
    return reinterpret_cast<const U32 *>(p);
}
}  // namespace

extern "C" {

// Answers 1 for an opened connection and 0 otherwise, an exception included. It uses guarded(), so
// the result is not stored for IO_GetDeviceError().
RLX420_API int IO_HasScanner(const char *deviceType) {
    return guarded(0, [&] { return rlx::libraryGlobals().openConnection(deviceType); });
}
RLX420_API int IO_CloseDevice(void) {
    return storing(1, [] {
        // The session goes first, so no card session remains over a closed port and later session
        // calls find none. The API object itself stays, and further exports reach the same device
        // with its transport closed.
        rlx::libraryGlobals().endSession();
        return api().CloseDevice();
    });
}
// Reading does not clear the value. Exports that go through guarded() alone, such as
// IO_StartSuckCard() or the RFID group, do not store their result here.
RLX420_API int IO_GetDeviceError(void) {
    return g_lastError;
}

// An exception gives 0 here, where the other exports that store their result give 1.
RLX420_API int IO_ResetDevice(void) {
    return storing(0, [] { return api().ResetDevice(); });
}
RLX420_API int IO_GetDeviceStatus(unsigned int *v) {
    return storing(1, [&] { return api().GetDeviceStatus(words(v)); });
}
RLX420_API int IO_GetSensorStatus(unsigned int *v) {
    return storing(1, [&] { return api().GetSensorStatus(words(v)); });
}
RLX420_API int IO_GetCardStatus(unsigned int *v) {
    return storing(1, [&] { return api().GetCardStatus(words(v)); });
}
// This call and IO_CancelSuckCard() return their result without storing it, so the last error
// still belongs to an earlier export.
RLX420_API int IO_StartSuckCard(void) {
    return guarded(1, [] { return api().StartSuckCard(); });
}
RLX420_API int IO_CancelSuckCard(void) {
    return guarded(1, [] { return api().CancelSuckCard(); });
}
RLX420_API int IO_EjectCard(void) {
    return storing(1, [] { return api().EjectCard(); });
}
RLX420_API int IO_ConfiscateCard(void) {
    return storing(1, [] { return api().ConfiscateCard(); });
}
RLX420_API int IO_StartClean(void) {
    return storing(1, [] { return api().StartClean(); });
}
RLX420_API int IO_CancelClean(void) {
    return storing(1, [] { return api().CancelClean(); });
}
RLX420_API int IO_StartMotor(unsigned int p) {
    return storing(1, [&] { return api().StartMotor(p); });
}
RLX420_API int IO_StopMotor(void) {
    return storing(1, [] { return api().StopMotor(); });
}

RLX420_API int IO_StartProg(void) {
    return storing(1, [] { return api().StartProg(); });
}
// The count is in bytes and goes on unchecked together with the pointer.
RLX420_API int IO_ProgData(const unsigned char *data, unsigned int count) {
    return storing(1, [&] { return api().ProgData(data, count); });
}
RLX420_API int IO_StopProg(void) {
    return storing(1, [] { return api().StopProg(); });
}
RLX420_API int IO_GetVersion(char *text) {
    return storing(1, [&] { return api().GetVersion(text); });
}
RLX420_API int IO_GetChipID(unsigned int *v) {
    return storing(1, [&] { return api().GetChipID(words(v)); });
}
RLX420_API int IO_Beep(unsigned int p) {
    return storing(1, [&] { return api().Beep(p); });
}

RLX420_API int IO_BeginScan(void) {
    return storing(1, [] { return api().BeginScan(); });
}
// IO_CancelCalib is bound to this body by its unmangled name, and an alias needs its target
// defined in the same translation unit. Renaming this function or moving it elsewhere therefore
// breaks the other name too.
RLX420_API int IO_CancelScan(void) {
    return storing(1, [] { return api().CancelScan(); });
}
// One entry point under two names: both send the CancelScan command (the Windows DLL's .def
// file gives it its second name).
#ifndef _WIN32
RLX420_API int IO_CancelCalib(void) __attribute__((alias("IO_CancelScan")));
#endif
RLX420_API int IO_EndScan(void) {
    return storing(1, [] { return api().EndScan(); });
}
RLX420_API int IO_StartCalib(void) {
    return storing(1, [] { return api().StartCalib(); });
}
// The host's array of unsigned int is handed on as its raw bytes, in the byte order of the
// machine; nothing is converted.
RLX420_API int IO_SetScanModeK5(const unsigned int *mode) {
    return storing(1, [&] { return api().SetScanMode(reinterpret_cast<const U8 *>(mode)); });
}
RLX420_API int IO_GetScanModeK5(unsigned int *mode) {
    return storing(1, [&] { return api().GetScanMode(reinterpret_cast<U8 *>(mode)); });
}
RLX420_API int IO_GetScanDataLength(unsigned int *length) {
    return storing(1, [&] { return api().GetScanDataLength(words(length)); });
}
RLX420_API short IO_GetImageBlockK5(unsigned char *up, unsigned char *down, int lineCount,
                                    int variant) {
    // Only the low 16 bits of the count travel, as a signed value.
    const auto lines = static_cast<std::int16_t>(static_cast<std::uint16_t>(lineCount & 0xFFFF));
    // A count of 70000 arrives as 4464 and one of 40000 as -25536, so hosts should stay within
    // 32767. An exception gives -2, and the result is not stored as the last error.
    return guarded<short>(-2, [&] { return api().GetImageBlockK5(up, down, lines, variant); });
}

RLX420_API int IO_GetMagcardDataLength(unsigned int selector, unsigned int *length) {
    return storing(1, [&] { return api().GetMagcardDataLength(selector, words(length)); });
}
// The host states the length through the pointer, which is const all the way down, so a count
// cannot come back through it.
RLX420_API int IO_GetMagcardData(unsigned int selector, unsigned char *buffer,
                                 const unsigned int *length) {
    return storing(1, [&] { return api().GetMagcardData(selector, buffer, words(length)); });
}
RLX420_API int IO_GetMagcardRawDataLength(unsigned int selector, unsigned int *length) {
    return storing(1, [&] { return api().GetMagcardRawDataLength(selector, words(length)); });
}
RLX420_API int IO_GetMagcardRawData(unsigned int selector, unsigned char *buffer,
                                    const unsigned int *length) {
    return storing(1, [&] { return api().GetMagcardRawData(selector, buffer, words(length)); });
}

// An exception gives 0, unlike the neighbouring calibration calls, which give 1. None of the four
// stores its result.
RLX420_API int IO_InitCalibdata(void) {
    return guarded(0, [] { return api().InitCalibdata(); });
}
RLX420_API int IO_SetCalibdata(void) {
    return guarded(1, [] { return api().SetCalibdata(); });
}
RLX420_API int IO_GetCalibData(unsigned char *buffer) {
    return guarded(1, [&] { return api().GetCalibData(buffer); });
}
RLX420_API int IO_CalibBmpFile(const char *directory) {
    return guarded(1, [&] { return api().CalibBmpFile(directory); });
}

// The RFID calls answer -1 after an exception, except IO_GetSAMInfo(), which answers 1. None of
// them stores its result as the last error.
RLX420_API int IO_StartRFID(void) {
    return guarded(-1, [] { return api().StartRFID(); });
}
RLX420_API int IO_StopRFID(void) {
    return guarded(-1, [] { return api().StopRFID(); });
}
RLX420_API int IO_RequestCard(unsigned int *cardType) {
    return guarded(-1, [&] { return api().RequestCard(words(cardType)); });
}
RLX420_API int IO_HaltCard(const unsigned char *cardParam) {
    return guarded(-1, [&] { return api().HaltCard(cardParam); });
}
RLX420_API int IO_ReadCard(const unsigned char *cardParam, unsigned char *data,
                           unsigned int *length) {
    return guarded(-1, [&] { return api().ReadCard(cardParam, data, words(length)); });
}
RLX420_API int IO_ReadSNR(const unsigned char *cardParam, unsigned char *reply,
                          const unsigned int *length) {
    return guarded(-1, [&] { return api().ReadSNR(cardParam, reply, words(length)); });
}
RLX420_API int IO_GetSAMInfo(char *text, int unused) {
    return guarded(1, [&] { return api().GetSAMInfo(text, unused); });
}
RLX420_API int IO_ReadRFIDInfo(unsigned char *buffer) {
    return guarded(-1, [&] { return api().ReadRFIDInfo(buffer); });
}

// Works on the file alone and needs no connection; -3 stands for an exception.
RLX420_API int BmpToJpeg(const char *bmpPath, int param) {
    return guarded(-3, [&] { return rlx::imaging::BmpToJpeg(bmpPath, param); });
}
// Needs no connection. The buffers come without sizes, so they must fit the width, height and kind
// given.
RLX420_API int Dpi600To300(const unsigned char *source, unsigned char *destination, int width,
                           int height, int kind) {
    return guarded(
        0, [&] { return rlx::imaging::Dpi600To300(source, destination, width, height, kind); });
}

RLX420_API void IO_SetMessageHandler(RLX420MessageHandler handler, void *user) {
    rlx::platform::setMessageHandler(handler, user);
}
// Hosts receive severities as the plain numbers of the C header, so the build stops if the two
// enumerations drift apart.
static_assert(RLX420_LOG_ERROR == static_cast<int>(rlx::log::Severity::Error) &&
              RLX420_LOG_WARNING == static_cast<int>(rlx::log::Severity::Warning) &&
              RLX420_LOG_INFO == static_cast<int>(rlx::log::Severity::Info) &&
              RLX420_LOG_DEBUG == static_cast<int>(rlx::log::Severity::Debug));
RLX420_API void IO_SetLogHandler(RLX420LogHandler handler, void *user) {
    rlx::log::setHandler(handler, user);
}
RLX420_API void IO_SetTraceLog(int enable) {
    // Turning the trace on allocates the sink and may throw, hence the guard. The function returns
    // nothing, so the 0 on either path is only there to satisfy the template.
    guarded(0, [&] {
        rlx::libraryGlobals().setTraceLog(enable != 0);
        return 0;
    });
}
// The build stamps the project version, so the text, the soname and the packages agree.
RLX420_API const char *IO_GetLibraryVersion(void) {
    // Two literals joined at compile time: the text has static storage, and the host must not free
    // it.
    return "rlx420 " RLX420_VERSION_TEXT;
}
// Returns the length of the full text without its terminator, or -1. A host can pass a null text
// or size 0 to learn the length, then call again with one byte more.
RLX420_API int IO_ListUsbUnits(char *text, unsigned int size) {
    return guarded(-1, [&] {
        const auto candidates = rlx::listUsbUnits(rlx::parseUnitChoice(std::getenv("RLX420_UNIT")));
        if (!candidates) return -1;
        const auto lines = rlx::describeUsbUnits(*candidates);
        // The length must fit the int that is returned.
        if (lines.size() > static_cast<std::size_t>(INT_MAX)) return -1;
        if (text != nullptr && size > 0) {
            // One byte is kept for the terminator: with size 10 and a text of 25 characters, 9 are
            // copied, the zero goes to index 9 and 25 is still returned, which tells the host that
            // the text was cut.
            const std::size_t copied = std::min<std::size_t>(lines.size(), size - 1);
            std::memcpy(text, lines.data(), copied);
            text[copied] = '\0';
        }
        return static_cast<int>(lines.size());
    });
}

RLX420_API int nKestrel = 0;
RLX420_API int fnKestrel(void) {
    return 42;
}

}  // extern "C"

// Defined here and not in the class, so that the library holds the symbols that hosts bind to.
CKestrel::CKestrel() = default;
// Copies nothing: the source parameter is not even named, and the object returns itself.
CKestrel &CKestrel::operator=(const CKestrel &) {
    return *this;
}

#if defined(_WIN32) && defined(__i386__)
// Visual C++ code that constructs a CKestrel takes the object back from EAX, as its compiler's
// constructors return `this`; GCC's return nothing. The name those hosts bind is this
// __thiscall function (the object in ECX, nothing on the stack), which constructs the object and
// hands it back. The assignment needs no such help: it returns the object in both ABIs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" __attribute__((thiscall)) CKestrel *rlx420_CKestrelConstructor(CKestrel *self) {
    // Constructs in the host's memory and allocates nothing. The global scope and the cast to void
    // pointer select the standard placement form, whose result is the address given.
    return ::new (static_cast<void *>(self)) CKestrel();
}
#pragma GCC diagnostic pop
#endif
