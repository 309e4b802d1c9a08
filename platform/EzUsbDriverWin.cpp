// EzUsbDriverWin.cpp: transfers through the EZ-USB generic driver: each one a DeviceIoControl on a
// worker thread of its own, waited for on an event (a write at most its time limit).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/EzUsbDriver.h"
#include "platform/LibusbLink.h"
#include "platform/Log.h"

namespace rlx::platform {

namespace {
/// What one transfer hands to its worker. Shared by the caller and the worker, released by
/// whichever finishes last: a write whose wait ran out leaves the worker in the driver.
struct UsbIoRequest {
    HANDLE device = INVALID_HANDLE_VALUE;
    DWORD pipe = 0;
    std::vector<std::uint8_t> owned;  // the bytes moved, which outlive an abandoned wait
    std::uint8_t *buffer = nullptr;   // the bytes to send, or where a read's bytes go
    DWORD length = 0;
    std::atomic<DWORD> bytesReturned{0};
    HANDLE done = nullptr;  // auto-reset, signalled by the worker
    std::atomic<LONG> owners{2};

    ~UsbIoRequest() {
        if (done != nullptr) ::CloseHandle(done);
    }
    void release() {
        if (--owners == 0) delete this;
    }
};

DWORD WINAPI runTransfer(void *argument) {
    auto *request = static_cast<UsbIoRequest *>(argument);
    DWORD returned = 0;
    // The driver's own success flag is not consulted: a transfer succeeded when it moved bytes.
    ::DeviceIoControl(request->device, static_cast<DWORD>(kEzUsbBulkTransfer), &request->pipe,
                      sizeof request->pipe, request->buffer, request->length, &returned, nullptr);
    request->bytesReturned = returned;
    ::SetEvent(request->done);
    request->release();
    return 0;
}

class EzUsbDriverLink final : public UnitLink {
public:
    EzUsbDriverLink(HANDLE readHandle, HANDLE writeHandle)
        : read_(readHandle), write_(writeHandle) {}
    ~EzUsbDriverLink() override {
        ::CloseHandle(read_);
        ::CloseHandle(write_);
    }

    std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                            int timeoutMs) override {
        UsbIoRequest *request = start(write_, pipe);
        if (request == nullptr) return 0;
        try {
            request->owned.assign(data.begin(), data.end());
        } catch (...) {
            delete request;
            return 0;
        }
        request->buffer = request->owned.data();
        request->length = static_cast<DWORD>(data.size());
        if (!run(request)) return 0;
        if (::WaitForSingleObject(request->done, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
            log::debug(log::Category::Usb, "write not taken within %d ms", timeoutMs);
        const std::size_t sent = request->bytesReturned;
        request->release();
        return sent;
    }

    std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer,
                           int timeoutMs) override {
        if (broken_) return 0;
        UsbIoRequest *request = start(read_, pipe);
        if (request == nullptr) return 0;
        // The read goes into the request's own bytes: a wait that runs out leaves the worker in
        // the driver, which must not then write into the caller's buffer.
        try {
            request->owned.resize(buffer.size());
        } catch (...) {
            delete request;
            return 0;
        }
        request->buffer = request->owned.data();
        request->length = static_cast<DWORD>(buffer.size());
        if (!run(request)) return 0;
        if (::WaitForSingleObject(request->done, static_cast<DWORD>(std::max(1, timeoutMs))) !=
            WAIT_OBJECT_0) {
            // Its reply, should it still come, would be taken for the next command's.
            log::debug(log::Category::Usb, "no reply within %d ms", timeoutMs);
            broken_ = true;
            request->release();
            return 0;
        }
        const std::size_t got = std::min<std::size_t>(request->bytesReturned, buffer.size());
        if (got > 0) std::memcpy(buffer.data(), request->owned.data(), got);
        request->release();
        return got;
    }

private:
    /// A request with its event; nullptr when the event cannot be made.
    static UsbIoRequest *start(HANDLE device, std::uint8_t pipe) {
        auto *request = new (std::nothrow) UsbIoRequest;
        if (request == nullptr) return nullptr;
        request->device = device;
        request->pipe = pipe;
        request->done = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (request->done == nullptr) {
            delete request;
            return nullptr;
        }
        return request;
    }

    /// Starts the worker; false (the request released) when no thread can be had.
    static bool run(UsbIoRequest *request) {
        HANDLE thread = ::CreateThread(nullptr, 0, runTransfer, request, 0, nullptr);
        if (thread == nullptr) {
            delete request;
            return false;
        }
        ::CloseHandle(thread);
        return true;
    }

    HANDLE read_;
    HANDLE write_;
    bool broken_ = false;  // a reply did not come in time
};

HANDLE openDevice(const char *path) {
    return ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

/// What a failed open's \p error says about the unit.
OpenFailure failureOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return OpenFailure::NoSuchUnit;
        case ERROR_ACCESS_DENIED:
            return OpenFailure::AccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return OpenFailure::Busy;
        default:
            return OpenFailure::Io;
    }
}
}  // namespace

LinkOpening openEzUsbDriverLink(const char *devicePath) {
    HANDLE readHandle = openDevice(devicePath);
    if (readHandle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        log::debug(log::Category::Usb, "cannot open %s: error %lu", devicePath, error);
        return openingFailed(failureOf(error));
    }
    // The driver wants a moment between the two opens.
    ::Sleep(50);
    HANDLE writeHandle = openDevice(devicePath);
    if (writeHandle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        log::debug(log::Category::Usb, "cannot open %s a second time: error %lu", devicePath,
                   error);
        ::CloseHandle(readHandle);
        return openingFailed(failureOf(error));
    }
    return {std::make_unique<EzUsbDriverLink>(readHandle, writeHandle), OpenFailure::Io};
}

// The driver offers its one device and nothing to survey.
std::optional<std::vector<UsbCandidate>> surveyUsbUnits(const UsbSelection &) {
    return std::nullopt;
}

}  // namespace rlx::platform
