// EmulatedUsbUnit.cpp: the emulated unit's testbed, its GLib thread, and the usbdevfs requests
// other than transfers (capabilities, claiming, halts).
#include "EmulatedUsbUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "EmulatedUsbUrb.h"
#include "UsbDeviceRecord.h"

namespace rlx::test {

// Presents an emulated USB device through a umockdev testbed and answers the ioctls made on its
// node. The constructor starts a GLib thread and blocks until setup has ended, whether or not it
// worked, so callers must check ready() first. Requests arrive in onIoctl and go to handle(),
// which passes URB work to submit, reap and discard and answers the rest itself. Records, counters
// and claim state are shared between these callbacks and the test's accessors under mutex_. The
// destructor stops the loop, and the same thread then tears the testbed down.
EmulatedUsbUnit::EmulatedUsbUnit(EmulatedUsbOptions options) : options_(std::move(options)) {
    loopThread_ = std::thread([this] { runLoop(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return startDone_; });
}

EmulatedUsbUnit::~EmulatedUsbUnit() {
    // Quit through the loop's own context: a quit before the loop runs would be lost.
    GSource *quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop *>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    // The context keeps its own reference to the attached source, so this one can be dropped at
    // once.
    g_source_unref(quit);
    // Teardown runs on the loop thread and uses the members, so they must outlive it; joining here
    // guarantees that.
    loopThread_.join();
}

void EmulatedUsbUnit::runLoop() {
    context_ = g_main_context_new();
    // Must precede the testbed's creation, so that anything dispatching on the thread-default
    // context uses this loop and not the global one.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    ready_ = setUpTestbed();
    {
        // Setting the flag under mutex_ keeps the constructor from missing the wake-up between its
        // check and its wait, and makes ready_, error_, context_ and loop_ visible to it.
        std::lock_guard lock(mutex_);
        startDone_ = true;
    }
    started_.notify_all();
    // The loop runs even after a failed setup: the destructor always ends it the same way, and
    // teardown then releases whatever was created.
    g_main_loop_run(loop_);
    tearDownTestbed();
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

// Stops at the first failure with the reason in error_ and cleans up nothing itself;
// tearDownTestbed copes with a half-built state. The device must be added before its node can get
// an ioctl handler.
bool EmulatedUsbUnit::setUpTestbed() {
    testbed_ = umockdev_testbed_new();
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    rootDir_ = root;
    g_free(root);
    GError *error = nullptr;
    const UsbDeviceLook look{options_.bus, options_.address, options_.vendor, options_.product,
                             options_.endpoints};
    if (!umockdev_testbed_add_from_string(testbed_, usbDeviceRecord(look).c_str(), &error)) {
        error_ = std::string("cannot add the device: ") + error->message;
        g_error_free(error);
        return false;
    }
    sysPath_ = "/sys" + usbSysPath(look);
    devNode_ = usbDevNode(look);
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(onClientConnected), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(onClientVanished), this);
    if (!umockdev_testbed_attach_ioctl(testbed_, devNode_.c_str(), handler_, &error)) {
        error_ = std::string("cannot attach the ioctl handler: ") + error->message;
        g_error_free(error);
        return false;
    }
    for (const BystanderOptions &b : options_.bystanders) {
        const UsbDeviceLook other{b.bus, b.address, b.vendor, b.product, b.endpoints};
        // Held by pointer because its address is the signals' user data: it must not move when
        // bystanders_ grows.
        auto bystander = std::make_unique<Bystander>();
        bystander->owner = this;
        bystander->node = usbDevNode(other);
        bystander->handler = umockdev_ioctl_base_new();
        g_signal_connect(bystander->handler, "handle-ioctl", G_CALLBACK(onBystanderIoctl),
                         bystander.get());
        g_signal_connect(bystander->handler, "client-connected", G_CALLBACK(onBystanderConnected),
                         bystander.get());
        // Stored before the steps that can fail, so teardown finds and releases its handler even
        // when one of them does.
        Bystander *added = bystanders_.emplace_back(std::move(bystander)).get();
        if (!umockdev_testbed_add_from_string(testbed_, usbDeviceRecord(other).c_str(), &error) ||
            !umockdev_testbed_attach_ioctl(testbed_, added->node.c_str(), added->handler, &error)) {
            error_ = std::string("cannot add a bystander: ") + error->message;
            g_error_free(error);
            return false;
        }
    }
    // A usbdevfs node polls writable only while a completed URB waits to be reaped; libusb
    // sleeps in poll() until then. A one-page FIFO in place of the node file gives the same
    // readiness (full: nothing to reap), so a pending transfer does not spin.
    const std::string node = nodeFile();
    // The existing node file has to go first, since mkfifo fails with EEXIST on a path that is
    // taken.
    if (::unlink(node.c_str()) != 0 || ::mkfifo(node.c_str(), 0666) != 0) {
        error_ = "cannot make the device node: " + std::string(std::strerror(errno));
        return false;
    }
    // Opening a FIFO for both reading and writing does not block on Linux and keeps a reader
    // present at all times; O_NONBLOCK makes a write to the full pipe return instead of hanging.
    gate_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (gate_ < 0) {
        error_ = "cannot open the device node: " + std::string(std::strerror(errno));
        return false;
    }
    ::fcntl(gate_, F_SETPIPE_SZ, 4096);
    // A new FIFO is empty and therefore polls writable, so the flag starts out matching that state
    // before the call switches it to "nothing to reap".
    reapable_ = true;
    setReapable(false);
    return true;
}

// Runs on the loop thread after the loop has ended, also after a partial setup, hence the null and
// descriptor checks. Detach errors are freed without being reported.
void EmulatedUsbUnit::tearDownTestbed() {
    if (testbed_ != nullptr && handler_ != nullptr) {
        GError *error = nullptr;
        if (!umockdev_testbed_detach_ioctl(testbed_, devNode_.c_str(), &error)) g_error_free(error);
    }
    for (const auto &bystander : bystanders_) {
        GError *error = nullptr;
        if (testbed_ != nullptr &&
            !umockdev_testbed_detach_ioctl(testbed_, bystander->node.c_str(), &error))
            g_error_free(error);
        if (bystander->handler != nullptr) g_object_unref(bystander->handler);
        bystander->handler = nullptr;
    }
    // The testbed's worker ends with it; after this no handler runs any more.
    if (handler_ != nullptr) g_object_unref(handler_);
    if (testbed_ != nullptr) g_object_unref(testbed_);
    handler_ = nullptr;
    testbed_ = nullptr;
    // Locked only after the testbed is gone: holding mutex_ while its worker ends could block a
    // handler that is still waiting for the lock.
    std::lock_guard lock(mutex_);
    inFlight_.clear();
    completed_.clear();
    // A reap left waiting holds a reference to its client, which is dropped here without an
    // answer.
    if (waitingReaper_ != nullptr) g_object_unref(waitingReaper_);
    waitingReaper_ = nullptr;
    if (gate_ >= 0) ::close(gate_);
    gate_ = -1;
}

std::string EmulatedUsbUnit::nodeFile() const {
    return rootDir_ + devNode_;
}

// Returns a copy, so a test can inspect it while the handler goes on adding records.
std::vector<UrbRecord> EmulatedUsbUnit::urbs() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Resets the URB records and the discard count only; claims, cleared halts, opens and detaches
// keep counting from construction.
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

// The claim count comes from claims_, which claim() raises on success only, so refused claims do
// not show here.
DeviceTreatment EmulatedUsbUnit::treatment() const {
    std::lock_guard lock(mutex_);
    return {seen_.opens, claims_, seen_.detaches};
}

DeviceTreatment EmulatedUsbUnit::bystanderTreatment(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // An index beyond the configured bystanders throws std::out_of_range.
    return bystanders_.at(index)->seen;
}

// Copies the usbdevfs_ioctl argument from the client and looks at the request nested in it. It
// only reports the answer; the callers do the counting. An argument that cannot be read is
// reported as no disconnect.
bool EmulatedUsbUnit::isDisconnect(UMockdevIoctlClient *client) {
    GError *error = nullptr;
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                          sizeof(usbdevfs_ioctl), &error);
    if (data == nullptr) {
        g_error_free(error);
        return false;
    }
    usbdevfs_ioctl request{};
    std::memcpy(&request, data->data, sizeof request);
    g_object_unref(data);
    return static_cast<unsigned long>(request.ioctl_code) == USBDEVFS_DISCONNECT;
}

void EmulatedUsbUnit::onBystanderConnected(UMockdevIoctlBase *, UMockdevIoctlClient *,
                                           void *bystander) {
    auto &b = *static_cast<Bystander *>(bystander);
    std::lock_guard lock(b.owner->mutex_);
    ++b.seen.opens;
}

// Counts claims and detaches and refuses transfers. USBDEVFS_DISCONNECT_CLAIM raises both counters
// and succeeds; a plain disconnect raises only detaches. A submitted URB gets ENODEV, and requests
// not named here keep the initial ENOTTY.
int EmulatedUsbUnit::onBystanderIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                                      void *bystander) {
    auto &b = *static_cast<Bystander *>(bystander);
    const gulong request = umockdev_ioctl_client_get_request(client);
    const bool disconnect = request == USBDEVFS_IOCTL && isDisconnect(client);
    int result = ENOTTY;
    {
        std::lock_guard lock(b.owner->mutex_);
        if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_DISCONNECT_CLAIM) {
            ++b.seen.claims;
            result = 0;
        }
        if (request == USBDEVFS_DISCONNECT_CLAIM || disconnect) ++b.seen.detaches;
        if (request == USBDEVFS_RELEASEINTERFACE || disconnect) result = 0;
        if (request == USBDEVFS_SUBMITURB) result = ENODEV;
    }
    // result serves as the errno: 0 completes with return value 0, anything else with -1 and that
    // error.
    umockdev_ioctl_client_complete(client, result == 0 ? 0 : -1, result);
    return TRUE;
}

void EmulatedUsbUnit::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
    // INs that arrived during the silence are still pending, so they are tried again now; after an
    // unplug there is nothing left to serve.
    if (!silent_ && !gone_) retryWaitingIns();
}

void EmulatedUsbUnit::setClaimBusy(bool busy) {
    std::lock_guard lock(mutex_);
    claimBusy_ = busy;
}

void EmulatedUsbUnit::unplug() {
    std::lock_guard lock(mutex_);
    // mutex_ is not recursive, so the Locked variant relies on the caller already holding it.
    unplugLocked();
}

bool EmulatedUsbUnit::unplugged() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

int EmulatedUsbUnit::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
    static_cast<EmulatedUsbUnit *>(self)->handle(client);
    // TRUE tells umockdev that the request has been taken care of, so it does not fall back to its
    // own handling.
    return TRUE;
}

void EmulatedUsbUnit::onClientConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *self) {
    auto &me = *static_cast<EmulatedUsbUnit *>(self);
    {
        // The lock covers just the counter and is released before unit_ is called.
        std::lock_guard lock(me.mutex_);
        ++me.seen_.opens;
    }
    // As on the unit link: a new connection does not inherit a reply nobody collected.
    me.unit_.connected();
}

// Drops everything tied to the closed file, so no later completion addresses a client that has
// left. Giving up its claim lets the next opener claim the interface instead of getting EBUSY.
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
    // URB requests branch off before the unplugged check, so they still reach their own methods
    // after an unplug, when URBs ended with ESHUTDOWN may be waiting to be reaped.
    if (request == USBDEVFS_SUBMITURB) return submit(client);
    if (request == USBDEVFS_REAPURB) return reap(client, true);
    if (request == USBDEVFS_REAPURBNDELAY) return reap(client, false);
    if (request == USBDEVFS_DISCARDURB) return discard(client);
    // unplugged() takes mutex_ itself, so handle() must not hold the lock here; the branches below
    // lock only where they touch shared state.
    if (unplugged()) return answer(ENODEV);

    GError *error = nullptr;
    if (request == USBDEVFS_GET_CAPABILITIES) {
        UMockdevIoctlData *caps =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), &error);
        if (caps == nullptr) {
            g_error_free(error);
            return answer(EFAULT);
        }
        std::memcpy(caps->data, &options_.capabilities, sizeof options_.capabilities);
        g_object_unref(caps);
        return answer(0);
    }
    if (request == USBDEVFS_DISCONNECT_CLAIM ||
        (request == USBDEVFS_IOCTL && isDisconnect(client))) {
        // Counts the request to detach, even if the claim that follows is refused. The lock ends
        // with this block because claim() takes it again. A disconnect sent through USBDEVFS_IOCTL
        // goes on to the ENODATA answer below.
        std::lock_guard lock(mutex_);
        ++seen_.detaches;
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
        // Copying only the leading unsigned int works for both argument types.
        std::memcpy(&interface, data->data, sizeof interface);
        g_object_unref(data);
        return claim(client, interface);
    }
    // No kernel driver holds the interface, so there is none to name or detach.
    if (request == USBDEVFS_GETDRIVER || request == USBDEVFS_IOCTL) return answer(ENODATA);
    if (request == USBDEVFS_RELEASEINTERFACE) {
        std::lock_guard lock(mutex_);
        // A client that does not hold the interface changes nothing, yet still gets success.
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
        // The endpoint arrives as an unsigned int, while the set is keyed by the 8-bit address, so
        // 0x86 matches the entry for 0x86. Clearing an endpoint that is not halted succeeds and is
        // counted too.
        haltedEndpoints_.erase(static_cast<std::uint8_t>(endpoint));
        ++clearedHalts_;
        return answer(0);
    }
    // Accepted without any effect: halts, claims and pending URBs stay as they are.
    if (request == USBDEVFS_RESETEP || request == USBDEVFS_RESET ||
        request == USBDEVFS_SETINTERFACE)
        return answer(0);
    answer(ENOTTY);
}

void EmulatedUsbUnit::claim(UMockdevIoctlClient *client, std::uint32_t interface) {
    std::lock_guard lock(mutex_);
    const bool heldElsewhere = claimedBy_ != nullptr && claimedBy_ != client;
    // The interface number is checked first, so interface 1 gives ENOENT even while claimBusy_ is
    // set. For interface 0, a claim by another client gives EBUSY, whereas the holder may claim
    // again and is counted again.
    const int result = interface != 0 ? ENOENT : (claimBusy_ || heldElsewhere) ? EBUSY : 0;
    if (result == 0) {
        claimedBy_ = client;
        ++claims_;
    }
    umockdev_ioctl_client_complete(client, result == 0 ? 0 : -1, result);
}

}  // namespace rlx::test
