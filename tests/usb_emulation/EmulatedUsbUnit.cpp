// EmulatedUsbUnit.cpp: the usbdevfs side of an emulated RLX-420TW: descriptors in sysfs, URBs
// handed to a virtual unit, completions, reaping, cancellation and unplugging.
#include "EmulatedUsbUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <umockdev.h>

namespace rlx::test {

namespace {
constexpr const char *kSysPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
constexpr const char *kDevNode = "/dev/bus/usb/001/002";
constexpr std::uint8_t kCommandPipe = 0;
constexpr std::uint8_t kReplyPipe = 2;

void putLe16(std::vector<std::uint8_t> &bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

/// Device, configuration, interface and endpoint descriptors, as sysfs shows them.
std::vector<std::uint8_t> descriptors(const EmulatedUsbOptions &o) {
    std::vector<std::uint8_t> d = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64};
    putLe16(d, o.vendor);
    putLe16(d, o.product);
    d.insert(d.end(), {0x01, 0x00, 0, 0, 0, 1});
    const auto count = static_cast<std::uint8_t>(o.endpoints.size());
    d.insert(d.end(), {9, 2});
    putLe16(d, static_cast<std::uint16_t>(9 + 9 + 7 * count));
    d.insert(d.end(), {1, 1, 0, 0x80, 50});
    d.insert(d.end(), {9, 4, 0, 0, count, 0xFF, 0xFF, 0xFF, 0});
    for (const UsbEndpoint &ep : o.endpoints) {
        d.insert(d.end(), {7, 5, ep.address, ep.attributes});
        putLe16(d, 512);
        d.push_back(ep.attributes == kInterrupt ? 1 : 0);
    }
    return d;
}

std::string deviceRecord(const EmulatedUsbOptions &o) {
    std::string hex;
    for (std::uint8_t b : descriptors(o)) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    char ids[64];
    std::snprintf(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\n", o.vendor, o.product);
    return std::string("P: ") + kSysPath + "\nN: bus/usb/001/002\n" +
           "E: DEVNAME=" + kDevNode + "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n" +
           "E: BUSNUM=001\nE: DEVNUM=002\n" + ids +
           "A: busnum=1\nA: devnum=2\nA: speed=480\nA: bConfigurationValue=1\n"
           "A: bNumInterfaces= 1\nA: dev=189:1\nH: descriptors=" + hex + "\n";
}

std::size_t pendingFaults(sim::VirtualUnit &unit) {
    return unit.withFaults([](sim::Faults &f) { return f.pending.size(); });
}
}  // namespace

struct EmulatedUsbUnit::Urb {
    UMockdevIoctlClient *client = nullptr;
    UMockdevIoctlData *urb = nullptr;     ///< the host's usbdevfs_urb, resolved (owned ref)
    UMockdevIoctlData *buffer = nullptr;  ///< its data buffer, resolved (owned ref), or none
    std::uint8_t endpoint = 0;
    unsigned int flags = 0;
    std::size_t length = 0;
    bool waiting = false;  ///< an IN the unit has nothing for yet
    GSource *timer = nullptr;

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
    usbdevfs_urb &fields() { return *reinterpret_cast<usbdevfs_urb *>(urb->data); }
    std::uint64_t address() const { return urb->client_addr; }
};

namespace {
struct LateCompletion {
    EmulatedUsbUnit *owner;
    std::weak_ptr<void> urb;
    std::size_t actual;
};
}  // namespace

EmulatedUsbUnit::EmulatedUsbUnit(EmulatedUsbOptions options) : options_(std::move(options)) {
    loopThread_ = std::thread([this] { runLoop(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return startDone_; });
}

EmulatedUsbUnit::~EmulatedUsbUnit() {
    // Quit through the loop's own context: a quit before the loop runs would be lost.
    GSource *quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop *>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    loopThread_.join();
}

void EmulatedUsbUnit::runLoop() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    ready_ = setUpTestbed();
    {
        std::lock_guard lock(mutex_);
        startDone_ = true;
    }
    started_.notify_all();
    g_main_loop_run(loop_);
    tearDownTestbed();
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

bool EmulatedUsbUnit::setUpTestbed() {
    testbed_ = umockdev_testbed_new();
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    rootDir_ = root;
    g_free(root);
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, deviceRecord(options_).c_str(), &error)) {
        error_ = std::string("cannot add the device: ") + error->message;
        g_error_free(error);
        return false;
    }
    sysPath_ = std::string("/sys") + kSysPath;
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(onClientConnected), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(onClientVanished), this);
    if (!umockdev_testbed_attach_ioctl(testbed_, kDevNode, handler_, &error)) {
        error_ = std::string("cannot attach the ioctl handler: ") + error->message;
        g_error_free(error);
        return false;
    }
    // A usbdevfs node polls writable only while a completed URB waits to be reaped; libusb
    // sleeps in poll() until then. A one-page FIFO in place of the node file gives the same
    // readiness (full: nothing to reap), so a pending transfer does not spin.
    const std::string node = nodeFile();
    if (::unlink(node.c_str()) != 0 || ::mkfifo(node.c_str(), 0666) != 0) {
        error_ = "cannot make the device node: " + std::string(std::strerror(errno));
        return false;
    }
    gate_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (gate_ < 0) {
        error_ = "cannot open the device node: " + std::string(std::strerror(errno));
        return false;
    }
    ::fcntl(gate_, F_SETPIPE_SZ, 4096);
    reapable_ = true;
    setReapable(false);
    return true;
}

void EmulatedUsbUnit::tearDownTestbed() {
    if (testbed_ != nullptr && handler_ != nullptr) {
        GError *error = nullptr;
        if (!umockdev_testbed_detach_ioctl(testbed_, kDevNode, &error)) g_error_free(error);
    }
    // The testbed's worker ends with it; after this no handler runs any more.
    if (handler_ != nullptr) g_object_unref(handler_);
    if (testbed_ != nullptr) g_object_unref(testbed_);
    handler_ = nullptr;
    testbed_ = nullptr;
    std::lock_guard lock(mutex_);
    inFlight_.clear();
    completed_.clear();
    if (waitingReaper_ != nullptr) g_object_unref(waitingReaper_);
    waitingReaper_ = nullptr;
    if (gate_ >= 0) ::close(gate_);
    gate_ = -1;
}

std::string EmulatedUsbUnit::nodeFile() const { return rootDir_ + kDevNode; }

std::vector<UrbRecord> EmulatedUsbUnit::urbs() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void EmulatedUsbUnit::clearRecords() {
    std::lock_guard lock(mutex_);
    records_.clear();
    discards_ = 0;
}

int EmulatedUsbUnit::discards() const {
    std::lock_guard lock(mutex_);
    return discards_;
}

int EmulatedUsbUnit::clearedHalts() const {
    std::lock_guard lock(mutex_);
    return clearedHalts_;
}

int EmulatedUsbUnit::claims() const {
    std::lock_guard lock(mutex_);
    return claims_;
}

void EmulatedUsbUnit::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
    if (!silent_ && !gone_) retryWaitingIns();
}

void EmulatedUsbUnit::setClaimBusy(bool busy) {
    std::lock_guard lock(mutex_);
    claimBusy_ = busy;
}

void EmulatedUsbUnit::unplug() {
    std::lock_guard lock(mutex_);
    unplugLocked();
}

bool EmulatedUsbUnit::unplugged() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

int EmulatedUsbUnit::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
    static_cast<EmulatedUsbUnit *>(self)->handle(client);
    return TRUE;
}

void EmulatedUsbUnit::onClientConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *self) {
    // As on the unit link: a new connection does not inherit a reply nobody collected.
    static_cast<EmulatedUsbUnit *>(self)->unit_.connected();
}

void EmulatedUsbUnit::onClientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                                       void *self) {
    auto &me = *static_cast<EmulatedUsbUnit *>(self);
    std::lock_guard lock(me.mutex_);
    auto ofClient = [client](const UrbPtr &urb) { return urb->client == client; };
    std::erase_if(me.inFlight_, ofClient);
    std::erase_if(me.completed_, ofClient);
    if (me.claimedBy_ == client) me.claimedBy_ = nullptr;
    if (me.waitingReaper_ == client) {
        g_object_unref(me.waitingReaper_);
        me.waitingReaper_ = nullptr;
    }
}

void EmulatedUsbUnit::handle(UMockdevIoctlClient *client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    auto answer = [client](int errnoValue) {
        umockdev_ioctl_client_complete(client, errnoValue == 0 ? 0 : -1, errnoValue);
    };
    if (request == USBDEVFS_SUBMITURB) return submit(client);
    if (request == USBDEVFS_REAPURB) return reap(client, true);
    if (request == USBDEVFS_REAPURBNDELAY) return reap(client, false);
    if (request == USBDEVFS_DISCARDURB) return discard(client);
    if (unplugged()) return answer(ENODEV);

    GError *error = nullptr;
    if (request == USBDEVFS_GET_CAPABILITIES) {
        UMockdevIoctlData *caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), &error);
        if (caps == nullptr) {
            g_error_free(error);
            return answer(EFAULT);
        }
        std::memcpy(caps->data, &options_.capabilities, sizeof options_.capabilities);
        g_object_unref(caps);
        return answer(0);
    }
    if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_DISCONNECT_CLAIM) {
        // Both start with the interface number.
        const std::size_t size = request == USBDEVFS_CLAIMINTERFACE
                                     ? sizeof(unsigned int)
                                     : sizeof(usbdevfs_disconnect_claim);
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        if (data == nullptr) {
            g_error_free(error);
            return answer(EFAULT);
        }
        unsigned int interface = 0;
        std::memcpy(&interface, data->data, sizeof interface);
        g_object_unref(data);
        return claim(client, interface);
    }
    // No kernel driver holds the interface, so there is none to name or detach.
    if (request == USBDEVFS_GETDRIVER || request == USBDEVFS_IOCTL) return answer(ENODATA);
    if (request == USBDEVFS_RELEASEINTERFACE) {
        std::lock_guard lock(mutex_);
        if (claimedBy_ == client) claimedBy_ = nullptr;
        return answer(0);
    }
    if (request == USBDEVFS_CLEAR_HALT) {
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), &error);
        if (data == nullptr) {
            g_error_free(error);
            return answer(EFAULT);
        }
        unsigned int endpoint = 0;
        std::memcpy(&endpoint, data->data, sizeof endpoint);
        g_object_unref(data);
        std::lock_guard lock(mutex_);
        haltedEndpoints_.erase(static_cast<std::uint8_t>(endpoint));
        ++clearedHalts_;
        return answer(0);
    }
    if (request == USBDEVFS_RESETEP || request == USBDEVFS_RESET || request == USBDEVFS_SETINTERFACE)
        return answer(0);
    answer(ENOTTY);
}

void EmulatedUsbUnit::claim(UMockdevIoctlClient *client, std::uint32_t interface) {
    std::lock_guard lock(mutex_);
    int result = 0;
    if (interface != 0) result = ENOENT;
    else if (claimBusy_ || (claimedBy_ != nullptr && claimedBy_ != client)) result = EBUSY;
    else {
        claimedBy_ = client;
        ++claims_;
    }
    umockdev_ioctl_client_complete(client, result == 0 ? 0 : -1, result);
}

int EmulatedUsbUnit::pipeOf(std::uint8_t endpoint) const {
    for (std::size_t i = 0; i < options_.endpoints.size(); ++i)
        if (options_.endpoints[i].address == endpoint) return static_cast<int>(i);
    return -1;
}

void EmulatedUsbUnit::submit(UMockdevIoctlClient *client) {
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    GError *error = nullptr;
    auto urb = std::make_shared<Urb>();
    urb->client = client;
    urb->urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    if (urb->urb == nullptr) {
        g_error_free(error);
        return umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
    urb->endpoint = urb->fields().endpoint;
    urb->flags = urb->fields().flags;
    urb->length = static_cast<std::size_t>(std::max(urb->fields().buffer_length, 0));
    if (urb->length > 0) {
        urb->buffer = umockdev_ioctl_data_resolve(urb->urb, offsetof(usbdevfs_urb, buffer),
                                                  urb->length, &error);
        if (urb->buffer == nullptr) {
            g_error_free(error);
            return umockdev_ioctl_client_complete(client, -1, EFAULT);
        }
    }

    std::lock_guard lock(mutex_);
    if (gone_) return umockdev_ioctl_client_complete(client, -1, ENODEV);
    const bool in = (urb->endpoint & 0x80) != 0;
    UrbRecord record{urb->endpoint, urb->flags, urb->length, {}};
    if (!in && urb->buffer != nullptr)
        record.data.assign(urb->buffer->data, urb->buffer->data + urb->length);
    records_.push_back(std::move(record));
    const int pipe = pipeOf(urb->endpoint);
    if (pipe < 0) return umockdev_ioctl_client_complete(client, -1, ENOENT);
    // A new transfer restarts an endpoint; the rest of one that ended early is refused.
    if ((urb->flags & USBDEVFS_URB_BULK_CONTINUATION) == 0) stoppedEndpoints_.erase(urb->endpoint);
    else if (stoppedEndpoints_.contains(urb->endpoint))
        return umockdev_ioctl_client_complete(client, -1, EREMOTEIO);
    inFlight_.push_back(urb);

    if (haltedEndpoints_.contains(urb->endpoint)) {
        finish(urb, -EPIPE, 0);  // a halted endpoint stalls everything until the host clears it
    } else if (!in && pipe == kCommandPipe) {
        const auto answer = unit_.out(kCommandPipe, records_.back().data);
        if (answer.disconnect) unplugLocked();
        else if (answer.count == 0) finish(urb, -EPIPE, 0);  // not taken: the unit stalls
        else if (answer.delayMs > 0) finishLater(urb, answer.delayMs, answer.count);
        else finish(urb, 0, answer.count);
        if (!gone_) retryWaitingIns();
    } else if (in && pipe == kReplyPipe) {
        serveIn(urb);
    } else {
        finish(urb, -EPIPE, 0);  // a pipe the unit does not use
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbUnit::serveIn(const UrbPtr &urb) {
    urb->waiting = false;
    if (silent_) {
        urb->waiting = true;
        return;
    }
    const std::size_t faultsBefore = pendingFaults(unit_);
    const auto answer = unit_.in(kReplyPipe, urb->length, scratch_);
    if (answer.disconnect) return unplugLocked();
    const std::size_t count = std::min({answer.count, scratch_.size(), urb->length});
    if (count == 0) {
        // A fault that delivers nothing ends the transfer with a zero-length packet; a unit
        // with nothing to say leaves it pending.
        if (pendingFaults(unit_) < faultsBefore) finish(urb, 0, 0);
        else urb->waiting = true;
        return;
    }
    std::memcpy(urb->buffer->data, scratch_.data(), count);
    if (answer.delayMs > 0) finishLater(urb, answer.delayMs, count);
    else finish(urb, 0, count);
}

void EmulatedUsbUnit::retryWaitingIns() {
    const std::deque<UrbPtr> inFlight = inFlight_;
    for (const UrbPtr &urb : inFlight)
        if (urb->waiting) serveIn(urb);
}

void EmulatedUsbUnit::finish(const UrbPtr &urb, int status, std::size_t actual) {
    const auto it = std::find(inFlight_.begin(), inFlight_.end(), urb);
    if (it == inFlight_.end()) return;
    inFlight_.erase(it);
    urb->dropTimer();
    urb->waiting = false;
    if (status == 0 && actual < urb->length && (urb->flags & USBDEVFS_URB_SHORT_NOT_OK) != 0)
        status = -EREMOTEIO;
    urb->fields().status = status;
    urb->fields().actual_length = static_cast<int>(actual);
    completed_.push_back(urb);
    if (status == -EPIPE) haltedEndpoints_.insert(urb->endpoint);
    if (status < 0 && status != -ECONNRESET && status != -ENOENT) cancelContinuations(urb->endpoint);
    setReapable(true);
    deliverToReaper();
}

void EmulatedUsbUnit::cancelContinuations(std::uint8_t endpoint) {
    stoppedEndpoints_.insert(endpoint);
    const std::deque<UrbPtr> inFlight = inFlight_;
    for (const UrbPtr &urb : inFlight)
        if (urb->endpoint == endpoint && (urb->flags & USBDEVFS_URB_BULK_CONTINUATION) != 0)
            finish(urb, -ECONNRESET, 0);
}

void EmulatedUsbUnit::finishLater(const UrbPtr &urb, int delayMs, std::size_t actual) {
    urb->timer = g_timeout_source_new(static_cast<guint>(delayMs));
    auto *late = new LateCompletion{this, urb, actual};
    g_source_set_callback(
        urb->timer,
        [](gpointer data) -> gboolean {
            auto *late = static_cast<LateCompletion *>(data);
            std::lock_guard lock(late->owner->mutex_);
            if (auto urb = std::static_pointer_cast<Urb>(late->urb.lock())) {
                // This source is ending now; the URB must not destroy it again.
                g_source_unref(urb->timer);
                urb->timer = nullptr;
                late->owner->finish(urb, 0, late->actual);
            }
            return G_SOURCE_REMOVE;
        },
        late, [](gpointer data) { delete static_cast<LateCompletion *>(data); });
    g_source_attach(urb->timer, context_);
}

void EmulatedUsbUnit::reap(UMockdevIoctlClient *client, bool wait) {
    std::lock_guard lock(mutex_);
    if (!completed_.empty()) return deliverTo(client);
    if (gone_) return umockdev_ioctl_client_complete(client, -1, ENODEV);
    if (!wait) return umockdev_ioctl_client_complete(client, -1, EAGAIN);
    // REAPURB blocks until something completes; the answer goes out from finish().
    if (waitingReaper_ != nullptr) g_object_unref(waitingReaper_);
    waitingReaper_ = static_cast<UMockdevIoctlClient *>(g_object_ref(client));
}

void EmulatedUsbUnit::deliverToReaper() {
    if (waitingReaper_ == nullptr || completed_.empty()) return;
    UMockdevIoctlClient *client = waitingReaper_;
    waitingReaper_ = nullptr;
    deliverTo(client);
    g_object_unref(client);
}

void EmulatedUsbUnit::deliverTo(UMockdevIoctlClient *client) {
    const UrbPtr urb = completed_.front();
    completed_.pop_front();
    if (completed_.empty()) setReapable(false);
    // The reap argument points at the host's URB pointer; point it at the completed URB, whose
    // status, length and data go back to the host with the answer.
    GError *error = nullptr;
    UMockdevIoctlData *slot = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                          sizeof(void *), &error);
    if (slot == nullptr) {
        g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    } else {
        umockdev_ioctl_data_set_ptr(slot, 0, urb->urb);
        g_object_unref(slot);
        umockdev_ioctl_client_complete(client, 0, 0);
    }
}

void EmulatedUsbUnit::discard(UMockdevIoctlClient *client) {
    // The argument is the URB's address itself.
    std::uint64_t address = 0;
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, arg->data_len));
    std::lock_guard lock(mutex_);
    ++discards_;
    const auto it = std::find_if(inFlight_.begin(), inFlight_.end(),
                                 [address](const UrbPtr &urb) { return urb->address() == address; });
    if (it == inFlight_.end()) return umockdev_ioctl_client_complete(client, -1, EINVAL);
    const UrbPtr urb = *it;  // finish() takes it out of the list
    finish(urb, -ENOENT, 0);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbUnit::unplugLocked() {
    if (gone_) return;
    gone_ = true;
    const std::deque<UrbPtr> inFlight = inFlight_;
    for (const UrbPtr &urb : inFlight) finish(urb, -ESHUTDOWN, 0);
    // The device also leaves sysfs, announced as the kernel would; the testbed belongs to the
    // loop thread.
    GSource *removal = g_idle_source_new();
    g_source_set_callback(
        removal, [](gpointer self) -> gboolean {
            auto &me = *static_cast<EmulatedUsbUnit *>(self);
            umockdev_testbed_uevent(me.testbed_, me.sysPath_.c_str(), "remove");
            umockdev_testbed_remove_device(me.testbed_, me.sysPath_.c_str());
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(removal, context_);
    g_source_unref(removal);
}

void EmulatedUsbUnit::setReapable(bool reapable) {
    if (gate_ < 0 || reapable == reapable_) return;
    reapable_ = reapable;
    std::array<char, 4096> chunk{};
    if (reapable) {
        while (::read(gate_, chunk.data(), chunk.size()) > 0) {
        }
    } else {
        while (::write(gate_, chunk.data(), chunk.size()) > 0) {
        }
    }
}

}  // namespace rlx::test
