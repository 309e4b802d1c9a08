// LibusbLink.cpp: discovery, interface claim, endpoint numbering and bulk transfers on libusb.
#include "platform/LibusbLink.h"

#include <libusb.h>

#include <climits>
#include <vector>

#include "platform/Log.h"

namespace rlx::platform {

namespace {
using log::Category;

struct ContextDeleter {
    void operator()(libusb_context *context) const { libusb_exit(context); }
};
struct HandleDeleter {
    void operator()(libusb_device_handle *handle) const { libusb_close(handle); }
};
struct ConfigDeleter {
    void operator()(libusb_config_descriptor *config) const { libusb_free_config_descriptor(config); }
};
using ContextPtr = std::unique_ptr<libusb_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<libusb_device_handle, HandleDeleter>;
using ConfigPtr = std::unique_ptr<libusb_config_descriptor, ConfigDeleter>;

constexpr int kInterface = 0;

bool isBulk(const libusb_endpoint_descriptor &ep, bool in) {
    return (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK &&
           ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) == in;
}

class LibusbLink final : public UnitLink {
public:
    LibusbLink(ContextPtr context, HandlePtr handle, unsigned char outEndpoint,
               unsigned char inEndpoint)
        : context_(std::move(context)), handle_(std::move(handle)),
          outEndpoint_(outEndpoint), inEndpoint_(inEndpoint) {}

    ~LibusbLink() override {
        libusb_release_interface(handle_.get(), kInterface);
        handle_.reset();
        context_.reset();
    }

    std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                            int timeoutMs) override {
        if (pipe != kCommandPipe || gone_) return 0;
        int transferred = 0;
        const int rc = libusb_bulk_transfer(handle_.get(), outEndpoint_,
                                            const_cast<unsigned char *>(data.data()),
                                            static_cast<int>(data.size()), &transferred,
                                            static_cast<unsigned>(timeoutMs));
        note(rc, "write", outEndpoint_);
        return transferred > 0 ? static_cast<std::size_t>(transferred) : 0;
    }

    std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer) override {
        if (pipe != kReplyPipe || gone_) return 0;
        int transferred = 0;
        // No time limit: the transfer ends when the unit answers or goes away.
        const int rc = libusb_bulk_transfer(handle_.get(), inEndpoint_, buffer.data(),
                                            static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)),
                                            &transferred, 0);
        note(rc, "read", inEndpoint_);
        return transferred > 0 ? static_cast<std::size_t>(transferred) : 0;
    }

private:
    void note(int rc, const char *what, unsigned char endpoint) {
        if (rc == LIBUSB_SUCCESS) return;
        log::write(Category::Usb, "%s failed: %s", what, libusb_error_name(rc));
        if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
        // A stalled endpoint stays halted until the host clears it; left so, every later
        // command would fail as well although the unit refused only this one.
        if (rc == LIBUSB_ERROR_PIPE) {
            const int cleared = libusb_clear_halt(handle_.get(), endpoint);
            if (cleared != LIBUSB_SUCCESS)
                log::write(Category::Usb, "cannot clear the halt of endpoint 0x%02x: %s", endpoint,
                           libusb_error_name(cleared));
        }
    }

    ContextPtr context_;
    HandlePtr handle_;
    unsigned char outEndpoint_;
    unsigned char inEndpoint_;
    bool gone_ = false;
};

bool matches(const libusb_device_descriptor &desc, std::optional<UsbId> id) {
    if (id) return desc.idVendor == id->vendor && desc.idProduct == id->product;
    for (const UsbId &known : kKnownUnitIds)
        if (desc.idVendor == known.vendor && desc.idProduct == known.product) return true;
    return false;
}
}  // namespace

std::unique_ptr<UnitLink> openLibusbLink(std::optional<UsbId> id) {
    libusb_context *rawContext = nullptr;
    if (const int rc = libusb_init(&rawContext); rc != LIBUSB_SUCCESS) {
        log::write(Category::Usb, "libusb cannot start: %s", libusb_error_name(rc));
        return nullptr;
    }
    ContextPtr context(rawContext);

    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &list);
    if (count < 0) {
        log::write(Category::Usb, "cannot list USB devices: %s",
                   libusb_error_name(static_cast<int>(count)));
        return nullptr;
    }
    libusb_device *found = nullptr;
    for (ssize_t i = 0; i < count && found == nullptr; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) == LIBUSB_SUCCESS && matches(desc, id))
            found = libusb_ref_device(list[i]);
    }
    libusb_free_device_list(list, 1);
    if (found == nullptr) {
        if (id)
            log::write(Category::Usb, "no USB device %04x:%04x attached", id->vendor, id->product);
        else
            log::write(Category::Usb, "no RLX-420TW attached (looked for 04b4:8613)");
        return nullptr;
    }

    libusb_device_handle *rawHandle = nullptr;
    const int openRc = libusb_open(found, &rawHandle);
    if (openRc != LIBUSB_SUCCESS) {
        libusb_unref_device(found);
        if (openRc == LIBUSB_ERROR_ACCESS)
            log::write(Category::Usb,
                       "permission denied opening the unit; install a udev rule such as "
                       "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"04b4\", ATTR{idProduct}==\"8613\", "
                       "MODE=\"0660\", GROUP=\"plugdev\"");
        else
            log::write(Category::Usb, "cannot open the unit: %s", libusb_error_name(openRc));
        return nullptr;
    }
    HandlePtr handle(rawHandle);

    libusb_config_descriptor *rawConfig = nullptr;
    const int configRc = libusb_get_active_config_descriptor(found, &rawConfig);
    libusb_unref_device(found);
    if (configRc != LIBUSB_SUCCESS) {
        log::write(Category::Usb, "cannot read the configuration: %s", libusb_error_name(configRc));
        return nullptr;
    }
    ConfigPtr config(rawConfig);
    if (config->bNumInterfaces < 1 || config->interface[0].num_altsetting < 1) {
        log::write(Category::Usb, "the unit has no interface 0");
        return nullptr;
    }
    libusb_set_auto_detach_kernel_driver(handle.get(), 1);
    if (const int rc = libusb_claim_interface(handle.get(), kInterface); rc != LIBUSB_SUCCESS) {
        if (rc == LIBUSB_ERROR_BUSY)
            log::write(Category::Usb, "interface 0 is busy: another program holds the unit");
        else
            log::write(Category::Usb, "cannot claim interface 0: %s", libusb_error_name(rc));
        return nullptr;
    }
    // Pipes are numbered in descriptor order, as the unit's original driver counts them.
    const libusb_interface_descriptor &alt = config->interface[0].altsetting[0];
    if (alt.bNumEndpoints < 3 || !isBulk(alt.endpoint[0], false) || !isBulk(alt.endpoint[2], true)) {
        log::write(Category::Usb,
                   "wrong endpoint layout: pipe 0 must be bulk OUT and pipe 2 bulk IN");
        libusb_release_interface(handle.get(), kInterface);
        return nullptr;
    }
    const unsigned char outEndpoint = alt.endpoint[0].bEndpointAddress;
    const unsigned char inEndpoint = alt.endpoint[2].bEndpointAddress;
    log::write(Category::Usb, "unit opened: OUT 0x%02x, IN 0x%02x", outEndpoint, inEndpoint);
    return std::make_unique<LibusbLink>(std::move(context), std::move(handle), outEndpoint,
                                        inEndpoint);
}

}  // namespace rlx::platform
