// EmulatedUsbUrb.h: one URB of the emulated unit, with the host memory umockdev resolved for it.
#pragma once

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cstddef>
#include <cstdint>

#include "EmulatedUsbUnit.h"

namespace rlx::test {

struct EmulatedUsbUnit::Urb {
    UMockdevIoctlClient *client = nullptr;
    UMockdevIoctlData *urb = nullptr;     ///< the host's usbdevfs_urb, resolved (owned ref)
    UMockdevIoctlData *buffer = nullptr;  ///< its data buffer, resolved (owned ref), or none
    std::uint8_t endpoint = 0;
    unsigned int flags = 0;
    std::size_t length = 0;
    bool waiting = false;  ///< an IN the unit has nothing for yet
    GSource *timer = nullptr;

    Urb() = default;
    Urb(const Urb &) = delete;
    Urb &operator=(const Urb &) = delete;
    ~Urb() {
        dropTimer();
        if (buffer != nullptr) g_object_unref(buffer);
        if (urb != nullptr) g_object_unref(urb);
    }
    void dropTimer() {
        if (timer == nullptr) return;
        g_source_destroy(timer);
        g_source_unref(timer);
        timer = nullptr;
    }
    /// The URB fields as the host wrote them; status and length go back with the reap.
    usbdevfs_urb &fields() { return *reinterpret_cast<usbdevfs_urb *>(urb->data); }
    std::uint64_t address() const { return urb->client_addr; }
};

}  // namespace rlx::test
