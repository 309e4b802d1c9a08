// LibusbLink.cpp: discovery, interface claim, endpoint numbering and bulk transfers on libusb.
#include "platform/LibusbLink.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <string>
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
    void operator()(libusb_config_descriptor *config) const {
        libusb_free_config_descriptor(config);
    }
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
        : context_(std::move(context)),
          handle_(std::move(handle)),
          outEndpoint_(outEndpoint),
          inEndpoint_(inEndpoint) {}

    ~LibusbLink() override {
        libusb_release_interface(handle_.get(), kInterface);
        handle_.reset();
        context_.reset();
    }

    std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                            int timeoutMs) override {
        if (pipe != kCommandPipe || gone_) return 0;
        int transferred = 0;
        const int rc = libusb_bulk_transfer(
            handle_.get(), outEndpoint_, const_cast<unsigned char *>(data.data()),
            static_cast<int>(data.size()), &transferred, static_cast<unsigned>(timeoutMs));
        note(rc, "write", outEndpoint_);
        // libusb has cancelled a write that ran out of time; a part of a command that went
        // out before is no command sent.
        if (rc == LIBUSB_ERROR_TIMEOUT) return 0;
        return transferred > 0 ? static_cast<std::size_t>(transferred) : 0;
    }

    std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer,
                           int timeoutMs) override {
        if (pipe != kReplyPipe || gone_) return 0;
        int transferred = 0;
        const int rc =
            libusb_bulk_transfer(handle_.get(), inEndpoint_, buffer.data(),
                                 static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)),
                                 &transferred, static_cast<unsigned>(std::max(1, timeoutMs)));
        note(rc, "read", inEndpoint_);
        // libusb has cancelled the read; the reply, should it still come, would be taken for
        // the next command's: the link is given up as a vanished unit's is.
        if (rc == LIBUSB_ERROR_TIMEOUT) {
            gone_ = true;
            return 0;
        }
        return transferred > 0 ? static_cast<std::size_t>(transferred) : 0;
    }

private:
    void note(int rc, const char *what, unsigned char endpoint) {
        if (rc == LIBUSB_SUCCESS) return;
        log::debug(Category::Usb, "%s failed: %s", what, libusb_error_name(rc));
        if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
        // A stalled endpoint stays halted until the host clears it; left so, every later
        // command would fail as well although the unit refused only this one.
        if (rc == LIBUSB_ERROR_PIPE) {
            const int cleared = libusb_clear_halt(handle_.get(), endpoint);
            if (cleared != LIBUSB_SUCCESS)
                log::debug(Category::Usb, "cannot clear the halt of endpoint 0x%02x: %s", endpoint,
                           libusb_error_name(cleared));
        }
    }

    ContextPtr context_;
    HandlePtr handle_;
    unsigned char outEndpoint_;
    unsigned char inEndpoint_;
    bool gone_ = false;
};

struct DeviceDeleter {
    void operator()(libusb_device *device) const { libusb_unref_device(device); }
};
using DevicePtr = std::unique_ptr<libusb_device, DeviceDeleter>;

bool isKnownUnitId(const libusb_device_descriptor &desc) {
    for (const UsbId &known : kKnownUnitIds)
        if (desc.idVendor == known.vendor && desc.idProduct == known.product) return true;
    return false;
}

/// A candidate with the device itself, so that the chosen one can be opened.
struct Found {
    UsbCandidate candidate;
    DevicePtr device;
    unsigned char outEndpoint = 0;
    unsigned char inEndpoint = 0;
};

/// Why \p device cannot be the unit, from its configuration descriptor alone; None when its
/// layout is the unit's (then the endpoints are filled in).
PassedOver layoutProblem(libusb_device *device, Found &found) {
    libusb_config_descriptor *rawConfig = nullptr;
    if (const int rc = libusb_get_active_config_descriptor(device, &rawConfig);
        rc != LIBUSB_SUCCESS) {
        log::debug(Category::Usb, "cannot read the configuration of a device: %s",
                   libusb_error_name(rc));
        return PassedOver::Configuration;
    }
    ConfigPtr config(rawConfig);
    if (config->bNumInterfaces < 1 || config->interface[0].num_altsetting < 1)
        return PassedOver::NoInterface;
    // Pipes are numbered in descriptor order, as the unit's original driver counts them.
    const libusb_interface_descriptor &alt = config->interface[0].altsetting[0];
    if (alt.bNumEndpoints < 3 || !isBulk(alt.endpoint[0], false) || !isBulk(alt.endpoint[2], true))
        return PassedOver::Endpoints;
    found.outEndpoint = alt.endpoint[0].bEndpointAddress;
    found.inEndpoint = alt.endpoint[2].bEndpointAddress;
    return PassedOver::None;
}

/// What a failed libusb_open or claim says about the unit.
OpenFailure failureOf(int rc) {
    switch (rc) {
        case LIBUSB_ERROR_ACCESS:
            return OpenFailure::AccessDenied;
        case LIBUSB_ERROR_BUSY:
            return OpenFailure::Busy;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return OpenFailure::NoSuchUnit;
        default:
            return OpenFailure::Io;
    }
}

bool startLibusb(ContextPtr &context) {
    libusb_context *rawContext = nullptr;
    if (const int rc = libusb_init(&rawContext); rc != LIBUSB_SUCCESS) {
        log::debug(Category::Usb, "libusb cannot start: %s", libusb_error_name(rc));
        return false;
    }
    context.reset(rawContext);
    return true;
}

/// The devices a selection considers, judged and in bus and device order; nullopt when the
/// device list cannot be read.
std::optional<std::vector<Found>> survey(libusb_context *context, const UsbSelection &selection) {
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) {
        log::debug(Category::Usb, "cannot list USB devices: %s",
                   libusb_error_name(static_cast<int>(count)));
        return std::nullopt;
    }
    std::vector<Found> found;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != LIBUSB_SUCCESS) continue;
        const UsbAddress address{libusb_get_bus_number(list[i]),
                                 libusb_get_device_address(list[i])};
        const bool named = selection.address ? address == *selection.address
                           : selection.id    ? desc.idVendor == selection.id->vendor &&
                                                desc.idProduct == selection.id->product
                                          : isKnownUnitId(desc);
        // Devices with the unit's ID are shown even when another device is named, so that a
        // list explains why they were not taken.
        if (!named && !isKnownUnitId(desc)) continue;
        Found f{{address, {desc.idVendor, desc.idProduct}, PassedOver::None, false},
                DevicePtr(libusb_ref_device(list[i]))};
        f.candidate.passedOver = named ? layoutProblem(list[i], f) : PassedOver::NotNamed;
        found.push_back(std::move(f));
    }
    libusb_free_device_list(list, 1);
    // The enumeration order is the file system's; hosts need the same choice every time.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        const UsbAddress &x = a.candidate.address, &y = b.candidate.address;
        return x.bus != y.bus ? x.bus < y.bus : x.device < y.device;
    });
    for (Found &f : found)
        if (f.candidate.passedOver == PassedOver::None) {
            f.candidate.chosen = true;
            break;
        }
    return found;
}

/// Why no unit was chosen: a device the selection named is there but not laid out as the unit
/// is, or nothing the selection names is there at all.
OpenFailure noUnitFailure(const std::vector<Found> &found) {
    for (const Found &f : found)
        if (f.candidate.passedOver != PassedOver::NotNamed) return OpenFailure::WrongLayout;
    return OpenFailure::NoSuchUnit;
}

void logNoUnit(const UsbSelection &selection) {
    if (selection.address)
        log::debug(Category::Usb, "no unit at libusb:%03u:%03u", selection.address->bus,
                   selection.address->device);
    else if (selection.id)
        log::debug(Category::Usb, "no USB device %04x:%04x attached", selection.id->vendor,
                   selection.id->product);
    else
        log::debug(Category::Usb, "no RLX-420TW attached (looked for 04b4:8613)");
}
}  // namespace

std::optional<std::vector<UsbCandidate>> surveyUsbUnits(const UsbSelection &selection) {
    ContextPtr context;
    if (!startLibusb(context)) return std::nullopt;
    auto found = survey(context.get(), selection);
    if (!found) return std::nullopt;
    std::vector<UsbCandidate> candidates;
    for (Found &f : *found) candidates.push_back(std::move(f.candidate));
    return candidates;
}

LinkOpening openLibusbLink(const UsbSelection &selection) {
    ContextPtr context;
    if (!startLibusb(context)) return openingFailed(OpenFailure::Io);
    auto found = survey(context.get(), selection);
    if (!found) return openingFailed(OpenFailure::Io);
    Found *chosen = nullptr;
    for (Found &f : *found) {
        if (f.candidate.chosen)
            chosen = &f;
        else
            log::debug(Category::Usb, "libusb:%03u:%03u (%04x:%04x) passed over: %s",
                       f.candidate.address.bus, f.candidate.address.device, f.candidate.id.vendor,
                       f.candidate.id.product, passedOverText(f.candidate.passedOver));
    }
    if (chosen == nullptr) {
        logNoUnit(selection);
        return openingFailed(noUnitFailure(*found));
    }

    libusb_device_handle *rawHandle = nullptr;
    const int openRc = libusb_open(chosen->device.get(), &rawHandle);
    if (openRc != LIBUSB_SUCCESS) {
        if (openRc == LIBUSB_ERROR_ACCESS)
            log::debug(Category::Usb,
                       "permission denied opening the unit; install the udev rule "
                       "60-rlx420.rules (the seat's user and the scanner group), or one such as "
                       "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"04b4\", ATTR{idProduct}==\"8613\", "
                       "MODE=\"0664\", GROUP=\"scanner\"");
        else
            log::debug(Category::Usb, "cannot open the unit: %s", libusb_error_name(openRc));
        return openingFailed(failureOf(openRc));
    }
    HandlePtr handle(rawHandle);
    // Only now, with the layout known to be the unit's, may a kernel driver be taken off it.
    libusb_set_auto_detach_kernel_driver(handle.get(), 1);
    if (const int rc = libusb_claim_interface(handle.get(), kInterface); rc != LIBUSB_SUCCESS) {
        if (rc == LIBUSB_ERROR_BUSY)
            log::debug(Category::Usb, "interface 0 is busy: another program holds the unit");
        else
            log::debug(Category::Usb, "cannot claim interface 0: %s", libusb_error_name(rc));
        return openingFailed(failureOf(rc));
    }
    log::debug(Category::Usb, "unit libusb:%03u:%03u opened: OUT 0x%02x, IN 0x%02x",
               chosen->candidate.address.bus, chosen->candidate.address.device, chosen->outEndpoint,
               chosen->inEndpoint);
    return {std::make_unique<LibusbLink>(std::move(context), std::move(handle), chosen->outEndpoint,
                                         chosen->inEndpoint),
            OpenFailure::Io};
}

}  // namespace rlx::platform
