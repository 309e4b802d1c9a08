// EmulatedUsbUnit.h: an RLX-420TW on an emulated USB bus (umockdev), answering usbdevfs
// requests from a virtual unit, so that the library's real libusb code can be tested.
#pragma once

// <sys/ioctl.h> must come first: <linux/usbdevice_fs.h> builds its request codes from it.
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/VirtualUnit.h"

// umockdev and GLib types, kept out of the tests' includes.
typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;

namespace rlx::test {

/// One endpoint descriptor of the unit's interface 0.
struct UsbEndpoint {
    std::uint8_t address;     ///< bit 7 set: IN
    std::uint8_t attributes;  ///< transfer type: 2 bulk, 3 interrupt
};

inline constexpr std::uint8_t kBulk = 2;
inline constexpr std::uint8_t kInterrupt = 3;

/// The unit's own layout: commands on the first endpoint, replies on the third. The first IN
/// endpoint is not the reply pipe, so a backend that looks for "the IN endpoint" is caught.
inline const std::vector<UsbEndpoint> kUnitLayout = {
    {0x02, kBulk}, {0x84, kBulk}, {0x86, kBulk}, {0x08, kBulk}};

/// usbdevfs capabilities of an xHCI port: libusb hands each transfer over as one URB.
inline constexpr std::uint32_t kOneUrbHost =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
    USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
/// ... and of a controller without scatter-gather that stops on short packets: libusb splits a
/// transfer into 16 KiB URBs chained as continuations, which end together on a short one.
inline constexpr std::uint32_t kSplittingHost =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_CONTINUATION |
    USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

/// \brief A further device on the emulated bus: descriptors, and a node that only counts how the
/// host treats it; it serves no transfer.
struct BystanderOptions {
    std::uint8_t bus;
    std::uint8_t address;
    std::vector<UsbEndpoint> endpoints = kUnitLayout;
    std::uint16_t vendor = 0x04b4;
    std::uint16_t product = 0x8613;
};

struct EmulatedUsbOptions {
    std::uint16_t vendor = 0x04b4;
    std::uint16_t product = 0x8613;
    std::vector<UsbEndpoint> endpoints = kUnitLayout;
    std::uint32_t capabilities = kOneUrbHost;
    std::uint8_t bus = 1;
    std::uint8_t address = 2;  ///< the device number on its bus
    std::vector<BystanderOptions> bystanders = {};
};

/// How the host treated a device: its node opened, interface 0 claimed, a kernel driver asked to
/// let go of it (a disconnect, or a claim that disconnects).
struct DeviceTreatment {
    int opens = 0;
    int claims = 0;
    int detaches = 0;
    bool operator==(const DeviceTreatment &) const = default;
};

/// One URB the host submitted (also one the device refused).
struct UrbRecord {
    std::uint8_t endpoint;
    unsigned int flags;              ///< USBDEVFS_URB_*
    std::size_t length;              ///< bytes sent (OUT) or asked for (IN)
    std::vector<std::uint8_t> data;  ///< OUT: the bytes
};

/// \brief A testbed with one USB device whose node answers usbdevfs ioctls: OUT URBs on the first
/// endpoint go to the virtual unit's command pipe, IN URBs on the third endpoint are served from
/// its replies. An IN with nothing to answer stays pending, as a unit that never answers looks;
/// a command the unit does not take stalls the endpoint, which stays halted until the host
/// clears it; unplugging ends every pending URB with ESHUTDOWN.
///
/// The handler runs on umockdev's worker thread (or, with umockdev versions that dispatch on the
/// attaching thread's context, on this object's own GLib thread), never on the thread that calls
/// the library: libusb blocks that thread until a URB is reapable.
class EmulatedUsbUnit {
public:
    explicit EmulatedUsbUnit(EmulatedUsbOptions options = {});
    ~EmulatedUsbUnit();
    EmulatedUsbUnit(const EmulatedUsbUnit &) = delete;
    EmulatedUsbUnit &operator=(const EmulatedUsbUnit &) = delete;

    /// \brief False when the testbed could not be set up; error() says why.
    bool ready() const { return ready_; }
    const std::string &error() const { return error_; }

    sim::VirtualUnit &unit() { return unit_; }
    /// The device node's file inside the testbed (for permission tests).
    std::string nodeFile() const;
    std::string rootDir() const { return rootDir_; }

    std::vector<UrbRecord> urbs() const;
    void clearRecords();
    int discards() const;
    int claims() const;
    int clearedHalts() const;
    /// How the host treated the unit's own node, and the bystander \p index of the options.
    DeviceTreatment treatment() const;
    DeviceTreatment bystanderTreatment(std::size_t index) const;

    /// \brief While set, the unit answers no IN: reply reads stay pending.
    void setSilent(bool silent);
    /// \brief While set, claiming interface 0 fails with EBUSY (another program holds it).
    void setClaimBusy(bool busy);
    /// \brief The device goes away: pending URBs end with ESHUTDOWN, every later request with
    /// ENODEV, and the device leaves sysfs.
    void unplug();
    bool unplugged() const;

private:
    struct Urb;
    using UrbPtr = std::shared_ptr<Urb>;
    struct Bystander {
        EmulatedUsbUnit *owner = nullptr;
        std::string node;
        UMockdevIoctlBase *handler = nullptr;
        DeviceTreatment seen;  ///< under the owner's mutex_
    };
    static int onBystanderIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *bystander);
    static void onBystanderConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *bystander);
    /// Counts a detach when a usbdevfs_ioctl request disconnects the kernel driver.
    static bool isDisconnect(UMockdevIoctlClient *client);

    void runLoop();
    bool setUpTestbed();
    void tearDownTestbed();
    static int onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
    static void onClientConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *self);
    static void onClientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self);
    void handle(UMockdevIoctlClient *client);
    void submit(UMockdevIoctlClient *client);
    void reap(UMockdevIoctlClient *client, bool wait);
    void discard(UMockdevIoctlClient *client);
    void claim(UMockdevIoctlClient *client, std::uint32_t interface);

    // Under mutex_.
    int pipeOf(std::uint8_t endpoint) const;
    void serveIn(const UrbPtr &urb);
    void retryWaitingIns();
    void finish(const UrbPtr &urb, int status, std::size_t actual);
    void cancelContinuations(std::uint8_t endpoint);
    void finishLater(const UrbPtr &urb, int delayMs, std::size_t actual);
    void deliverToReaper();
    void deliverTo(UMockdevIoctlClient *client);
    void unplugLocked();
    void setReapable(bool reapable);

    EmulatedUsbOptions options_;
    sim::VirtualUnit unit_;

    std::thread loopThread_;
    GMainContext *context_ = nullptr;
    GMainLoop *loop_ = nullptr;
    UMockdevTestbed *testbed_ = nullptr;
    UMockdevIoctlBase *handler_ = nullptr;
    std::string sysPath_;
    std::string devNode_;
    std::string rootDir_;
    int gate_ = -1;  ///< the node as a FIFO: polls writable exactly while a URB is reapable
    bool reapable_ = false;
    bool ready_ = false;
    std::string error_;

    mutable std::mutex mutex_;
    std::condition_variable started_;
    bool startDone_ = false;
    std::deque<UrbPtr> inFlight_;   ///< submitted, not yet complete
    std::deque<UrbPtr> completed_;  ///< complete, waiting to be reaped, in completion order
    UMockdevIoctlClient *waitingReaper_ = nullptr;
    UMockdevIoctlClient *claimedBy_ = nullptr;  ///< the open file holding interface 0
    std::vector<UrbRecord> records_;
    int discards_ = 0;
    int claims_ = 0;
    bool silent_ = false;
    bool claimBusy_ = false;
    bool gone_ = false;
    std::vector<std::uint8_t> scratch_;
    std::set<std::uint8_t> stoppedEndpoints_;  ///< refuse continuation URBs after a failed one
    std::set<std::uint8_t> haltedEndpoints_;   ///< stalled until the host clears the halt
    int clearedHalts_ = 0;
    DeviceTreatment seen_;
    std::vector<std::unique_ptr<Bystander>> bystanders_;
};

}  // namespace rlx::test
