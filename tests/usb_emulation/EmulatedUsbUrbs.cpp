// EmulatedUsbUrbs.cpp: the transfers of the emulated unit: URBs handed to the virtual unit,
// completed now, later or never, reaped, cancelled, and ended by unplugging.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "EmulatedUsbUnit.h"
#include "EmulatedUsbUrb.h"

namespace rlx::test {

namespace {
// Runs the URBs the host submits through the virtual unit and hands them back when the host reaps.
// submit() queues a URB in inFlight_, and the unit's answer decides whether it ends at once, ends
// on a timer or keeps waiting. finish() moves it to completed_, from where deliverTo() gives it to
// a reaping client. submit(), reap(), discard() and the timer callback take mutex_ before they
// touch these queues, and the methods they call rely on it being held.
constexpr std::uint8_t kCommandPipe = 0;
constexpr std::uint8_t kReplyPipe = 2;

// serveIn() compares this count before and after asking the unit, to tell a consumed fault from a
// unit that has no data.
std::size_t pendingFaults(sim::VirtualUnit &unit) {
    return unit.withFaults([](sim::Faults &f) { return f.pending.size(); });
}

// What a delay timer carries. The URB holds its timer, so a strong pointer back would form a
// cycle; the weak one lets a URB that ended early go away. The owner is a plain pointer and has to
// outlive the timer.
struct LateCompletion {
    EmulatedUsbUnit *owner;
    std::weak_ptr<void> urb;
    std::size_t actual;
};
}  // namespace

// The pipe number is the position in options_.endpoints, so the order of that list matters. The
// address is compared with its direction bit: 0x81 and 0x01 are different endpoints. An unknown
// address gives -1.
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
    // A negative length counts as 0; cast directly to size_t it would become a huge one.
    urb->length = static_cast<std::size_t>(std::max(urb->fields().buffer_length, 0));
    // A URB of length 0 keeps a null buffer. serveIn() caps its count at the length, so it returns
    // before it would copy into that buffer.
    if (urb->length > 0) {
        urb->buffer = umockdev_ioctl_data_resolve(urb->urb, offsetof(usbdevfs_urb, buffer),
                                                  urb->length, &error);
        if (urb->buffer == nullptr) {
            g_error_free(error);
            return umockdev_ioctl_client_complete(client, -1, EFAULT);
        }
    }

    std::lock_guard lock(mutex_);
    // Checked under the lock, so that no URB enters inFlight_ after unplugLocked() has ended those
    // in it.
    if (gone_) return umockdev_ioctl_client_complete(client, -1, ENODEV);
    const bool in = (urb->endpoint & 0x80) != 0;
    // Recorded before the endpoint is checked, so refused submissions show up in records_ too. An
    // IN is recorded with its length but no data.
    UrbRecord record{urb->endpoint, urb->flags, urb->length, {}};
    if (!in && urb->buffer != nullptr)
        record.data.assign(urb->buffer->data, urb->buffer->data + urb->length);
    records_.push_back(std::move(record));
    const int pipe = pipeOf(urb->endpoint);
    if (pipe < 0) return umockdev_ioctl_client_complete(client, -1, ENOENT);
    // A new transfer restarts an endpoint; the rest of one that ended early is refused.
    if ((urb->flags & USBDEVFS_URB_BULK_CONTINUATION) == 0)
        stoppedEndpoints_.erase(urb->endpoint);
    else if (stoppedEndpoints_.contains(urb->endpoint))
        return umockdev_ioctl_client_complete(client, -1, EREMOTEIO);
    // The URB has to be listed before the unit is asked: finish() ignores one that is not in
    // inFlight_.
    inFlight_.push_back(urb);

    if (haltedEndpoints_.contains(urb->endpoint)) {
        finish(urb, -EPIPE, 0);  // a halted endpoint stalls everything until the host clears it
    } else if (!in && pipe == kCommandPipe) {
        // The last record is this URB's own, pushed above under the same lock.
        const auto answer = unit_.out(kCommandPipe, records_.back().data);
        if (answer.disconnect)
            unplugLocked();
        else if (answer.count == 0)
            finish(urb, -EPIPE, 0);  // not taken: the unit stalls
        else if (answer.delayMs > 0)
            finishLater(urb, answer.delayMs, answer.count);
        else
            finish(urb, 0, answer.count);
        // The command may have given the unit something to say, so INs left waiting ask again.
        // After an unplug they have all been ended already.
        if (!gone_) retryWaitingIns();
    } else if (in && pipe == kReplyPipe) {
        serveIn(urb);
    } else {
        finish(urb, -EPIPE, 0);  // a pipe the unit does not use
    }
    // The submission succeeds even when the URB stalled; the host finds that error in the URB's
    // status when it reaps.
    umockdev_ioctl_client_complete(client, 0, 0);
}

// Asks the unit for data for one IN, either fresh from submit() or waiting and retried after a
// command. The URB ends up finished, on a timer, or marked as waiting.
void EmulatedUsbUnit::serveIn(const UrbPtr &urb) {
    urb->waiting = false;
    // A silent unit is not even asked, so neither data nor a fault is used up.
    if (silent_) {
        urb->waiting = true;
        return;
    }
    const std::size_t faultsBefore = pendingFaults(unit_);
    const auto answer = unit_.in(kReplyPipe, urb->length, scratch_);
    if (answer.disconnect) return unplugLocked();
    // Limited by the answer, the scratch space and the URB: an answer of 600 bytes to a URB of 512
    // copies at most 512.
    const std::size_t count = std::min({answer.count, scratch_.size(), urb->length});
    if (count == 0) {
        // A fault that delivers nothing ends the transfer with a zero-length packet; a unit
        // with nothing to say leaves it pending.
        if (pendingFaults(unit_) < faultsBefore)
            finish(urb, 0, 0);
        else
            urb->waiting = true;
        return;
    }
    // Copied now even when the completion is delayed, because the next IN reuses scratch_.
    std::memcpy(urb->buffer->data, scratch_.data(), count);
    if (answer.delayMs > 0)
        finishLater(urb, answer.delayMs, count);
    else
        finish(urb, 0, count);
}

void EmulatedUsbUnit::retryWaitingIns() {
    // Works on a copy, since serveIn() may finish URBs and so erase them from inFlight_. If one of
    // them unplugs the unit, the rest have lost their waiting mark and are skipped.
    const std::deque<UrbPtr> inFlight = inFlight_;
    for (const UrbPtr &urb : inFlight)
        if (urb->waiting) serveIn(urb);
}

// Ends a URB that is in flight. One that already ended is no longer in the list and is left as it
// is, so a URB completes only once.
void EmulatedUsbUnit::finish(const UrbPtr &urb, int status, std::size_t actual) {
    const auto it = std::find(inFlight_.begin(), inFlight_.end(), urb);
    if (it == inFlight_.end()) return;
    inFlight_.erase(it);
    urb->dropTimer();
    urb->waiting = false;
    // With SHORT_NOT_OK a short transfer is an error: 100 of 512 bytes gives -EREMOTEIO, while
    // actual_length still says 100.
    if (status == 0 && actual < urb->length && (urb->flags & USBDEVFS_URB_SHORT_NOT_OK) != 0)
        status = -EREMOTEIO;
    urb->fields().status = status;
    urb->fields().actual_length = static_cast<int>(actual);
    completed_.push_back(urb);
    if (status == -EPIPE) haltedEndpoints_.insert(urb->endpoint);
    // Cancellations are left out: cancelContinuations() comes back here with -ECONNRESET and must
    // not start over, and a URB the host discards does not stop the others.
    if (status < 0 && status != -ECONNRESET && status != -ENOENT)
        cancelContinuations(urb->endpoint);
    // Opened before the delivery, because deliverTo() closes it again when it takes the last
    // completed URB.
    setReapable(true);
    deliverToReaper();
}

// Ends the in-flight continuation URBs of a failed transfer and marks the endpoint, so that
// submit() refuses further ones until a URB without the continuation flag arrives. The failed URB
// is already in completed_, so the host reaps it before these.
void EmulatedUsbUnit::cancelContinuations(std::uint8_t endpoint) {
    stoppedEndpoints_.insert(endpoint);
    const std::deque<UrbPtr> inFlight = inFlight_;
    for (const UrbPtr &urb : inFlight)
        if (urb->endpoint == endpoint && (urb->flags & USBDEVFS_URB_BULK_CONTINUATION) != 0)
            finish(urb, -ECONNRESET, 0);
}

// The URB stays in inFlight_ while the timer runs, so a discard or an unplug can still end it
// first.
void EmulatedUsbUnit::finishLater(const UrbPtr &urb, int delayMs, std::size_t actual) {
    urb->timer = g_timeout_source_new(static_cast<guint>(delayMs));
    auto *late = new LateCompletion{this, urb, actual};
    g_source_set_callback(
        urb->timer,
        [](gpointer data) -> gboolean {
            auto *late = static_cast<LateCompletion *>(data);
            // Taken before the URB is examined, since whoever cancels it drops the timer under the
            // same mutex.
            std::lock_guard lock(late->owner->mutex_);
            const auto urb = std::static_pointer_cast<Urb>(late->urb.lock());
            // Without its timer the URB ended meanwhile (cancelled, or the unit went away).
            if (urb && urb->timer != nullptr) {
                // This source is ending now; the URB must not destroy it again.
                g_source_unref(urb->timer);
                urb->timer = nullptr;
                late->owner->finish(urb, 0, late->actual);
            }
            return G_SOURCE_REMOVE;
        },
        late, [](gpointer data) { delete static_cast<LateCompletion *>(data); });
    // The context takes its own reference; the one in urb->timer is released by dropTimer() or by
    // the callback.
    g_source_attach(urb->timer, context_);
}

void EmulatedUsbUnit::reap(UMockdevIoctlClient *client, bool wait) {
    std::lock_guard lock(mutex_);
    // Completed URBs go out even after an unplug, so the host sees each -ESHUTDOWN before ENODEV.
    if (!completed_.empty()) return deliverTo(client);
    if (gone_) return umockdev_ioctl_client_complete(client, -1, ENODEV);
    if (!wait) return umockdev_ioctl_client_complete(client, -1, EAGAIN);
    // REAPURB blocks until something completes; the answer goes out from finish().
    if (waitingReaper_ != nullptr) g_object_unref(waitingReaper_);
    // The client is answered after this call has returned, so it needs a reference;
    // deliverToReaper() releases it.
    waitingReaper_ = static_cast<UMockdevIoctlClient *>(g_object_ref(client));
}

void EmulatedUsbUnit::deliverToReaper() {
    if (waitingReaper_ == nullptr || completed_.empty()) return;
    UMockdevIoctlClient *client = waitingReaper_;
    waitingReaper_ = nullptr;
    deliverTo(client);
    g_object_unref(client);
}

// Needs a completed URB in the queue; the callers check that.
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
    // Counts every request, including one for a URB that has already ended.
    ++discards_;
    const auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [address](const UrbPtr &urb) {
        return urb->address() == address;
    });
    // A URB that completed before the discard is not in flight: the host gets EINVAL and still
    // reaps it.
    if (it == inFlight_.end()) return umockdev_ioctl_client_complete(client, -1, EINVAL);
    const UrbPtr urb = *it;  // finish() takes it out of the list
    // The discarded URB goes to completed_ like any other and has to be reaped.
    finish(urb, -ENOENT, 0);
    umockdev_ioctl_client_complete(client, 0, 0);
}

// Called with mutex_ held. A second call does nothing, so the removal is queued once.
void EmulatedUsbUnit::unplugLocked() {
    if (gone_) return;
    gone_ = true;
    const std::deque<UrbPtr> inFlight = inFlight_;
    for (const UrbPtr &urb : inFlight) finish(urb, -ESHUTDOWN, 0);
    // The device also leaves sysfs, announced as the kernel would; the testbed belongs to the
    // loop thread.
    GSource *removal = g_idle_source_new();
    g_source_set_callback(
        removal,
        [](gpointer self) -> gboolean {
            auto &me = *static_cast<EmulatedUsbUnit *>(self);
            umockdev_testbed_uevent(me.testbed_, me.sysPath_.c_str(), "remove");
            umockdev_testbed_remove_device(me.testbed_, me.sysPath_.c_str());
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(removal, context_);
    g_source_unref(removal);
}

// Readiness is shown by how full gate_ is: drained when a URB can be reaped, filled when none can.
// The bytes themselves mean nothing. Both loops stop when the descriptor would block, so it has to
// be non-blocking, or this would hang with mutex_ held.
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
