// EntryPoints.cpp: the SANE 1.0 entry points, as sane_rlx420_* and as plain sane_* aliases.
#include <sane/sane.h>

#include <exception>
#include <memory>
#include <new>

#include "sane/Backend.h"
#include "sane/Debug.h"

// C linkage keeps the plain symbol names that frontends look up, and default visibility exports
// them even when the library is built with hidden symbols.
#define RLX420_SANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
using rlx::sane::Backend;
using rlx::sane::debug;
using rlx::sane::Handle;
using rlx::sane::kDebugCalls;
using rlx::sane::kDebugError;

constexpr SANE_Int kBuild = 0;
// The one backend of the process, made by sane_rlx420_init() and destroyed by sane_rlx420_exit().
// While it is null, calls that need a unit are refused or do nothing.
std::unique_ptr<Backend> g_backend;

/// Runs \p call; no exception crosses into the frontend.
template <typename Call>
SANE_Status guarded(Call &&call) noexcept {
    // bad_alloc is caught ahead of its base class exception, or it would be reported as an I/O
    // error. The other two handlers only print and fall through to the return at the end.
    try {
        return call();
    } catch (const std::bad_alloc &) {
        debug(kDebugError, "out of memory");
        return SANE_STATUS_NO_MEM;
    } catch (const std::exception &error) {
        debug(kDebugError, "internal failure: %s", error.what());
    } catch (...) {
        debug(kDebugError, "internal failure");
    }
    return SANE_STATUS_IO_ERROR;
}

// Turns a frontend's handle into the backend's object. It gives null before init and after exit,
// so a handle kept past sane_exit is not followed.
Handle *handleOf(SANE_Handle h) {
    return g_backend ? g_backend->handle(h) : nullptr;
}
}  // namespace

// The debug level is read first, so that this call's own line can already appear. The version is
// stored even if creating the backend then fails. A second init without an exit keeps the existing
// backend, and the authorization callback is not used.
RLX420_SANE_EXPORT SANE_Status sane_rlx420_init(SANE_Int *version, SANE_Auth_Callback) {
    rlx::sane::initDebug();
    debug(kDebugCalls, "sane_init");
    if (version != nullptr) *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, kBuild);
    return guarded([] {
        if (!g_backend) g_backend = std::make_unique<Backend>();
        return SANE_STATUS_GOOD;
    });
}

// Destroys the backend and whatever it owns. SANE gives this call no status, so the result of
// guarded() is dropped and a failure shows only in the debug output.
RLX420_SANE_EXPORT void sane_rlx420_exit(void) {
    debug(kDebugCalls, "sane_exit");
    guarded([] {
        g_backend.reset();
        return SANE_STATUS_GOOD;
    });
}

// The flag that asks for local devices only is ignored, so the list is the same either way.
RLX420_SANE_EXPORT SANE_Status sane_rlx420_get_devices(const SANE_Device ***list, SANE_Bool) {
    debug(kDebugCalls, "sane_get_devices");
    if (list == nullptr || !g_backend) return SANE_STATUS_INVAL;
    return guarded([&] {
        *list = g_backend->devices();
        return SANE_STATUS_GOOD;
    });
}

RLX420_SANE_EXPORT SANE_Status sane_rlx420_open(SANE_String_Const name, SANE_Handle *handle) {
    debug(kDebugCalls, "sane_open %s", name != nullptr ? name : "(null)");
    if (handle == nullptr || !g_backend) return SANE_STATUS_INVAL;
    // A null name is passed on as an empty one, so the backend handles a single case.
    return guarded([&] { return g_backend->open(name != nullptr ? name : "", handle); });
}

// Without a backend there is nothing to close. As in sane_exit, a failure can only be logged.
RLX420_SANE_EXPORT void sane_rlx420_close(SANE_Handle handle) {
    debug(kDebugCalls, "sane_close");
    if (!g_backend) return;
    guarded([&] {
        g_backend->close(handle);
        return SANE_STATUS_GOOD;
    });
}

RLX420_SANE_EXPORT const SANE_Option_Descriptor *sane_rlx420_get_option_descriptor(
    SANE_Handle handle, SANE_Int option) {
    // A handle that is not known gives a null descriptor, which is how this call reports an error,
    // as it returns no status.
    const Handle *h = handleOf(handle);
    return h != nullptr ? h->descriptor(option) : nullptr;
}

RLX420_SANE_EXPORT SANE_Status sane_rlx420_control_option(SANE_Handle handle, SANE_Int option,
                                                          SANE_Action action, void *value,
                                                          SANE_Int *info) {
    debug(kDebugCalls, "sane_control_option %d action %d", option, static_cast<int>(action));
    // The handle is resolved before the guarded call, so an unknown one is refused without its
    // option or value being looked at.
    Handle *h = handleOf(handle);
    if (h == nullptr) return SANE_STATUS_INVAL;
    return guarded([&] { return h->control(option, action, value, info); });
}

RLX420_SANE_EXPORT SANE_Status sane_rlx420_get_parameters(SANE_Handle handle,
                                                          SANE_Parameters *params) {
    const Handle *h = handleOf(handle);
    if (h == nullptr) return SANE_STATUS_INVAL;
    return guarded([&] { return h->parameters(params); });
}

RLX420_SANE_EXPORT SANE_Status sane_rlx420_start(SANE_Handle handle) {
    debug(kDebugCalls, "sane_start");
    Handle *h = handleOf(handle);
    if (h == nullptr) return SANE_STATUS_INVAL;
    // Memory that runs out while the scan's buffers are set up reaches the frontend as
    // SANE_STATUS_NO_MEM and not as an exception.
    return guarded([&] { return h->start(); });
}

// Called repeatedly for each frame, and so the entry point prints no debug line of its own, unlike
// sane_start.
RLX420_SANE_EXPORT SANE_Status sane_rlx420_read(SANE_Handle handle, SANE_Byte *data,
                                                SANE_Int maxLength, SANE_Int *length) {
    Handle *h = handleOf(handle);
    if (h == nullptr) return SANE_STATUS_INVAL;
    return guarded([&] { return h->read(data, maxLength, length); });
}

RLX420_SANE_EXPORT void sane_rlx420_cancel(SANE_Handle handle) {
    // Frontends call this from signal handlers (scanimage on SIGINT): nothing here may print,
    // allocate or throw before the handle has decided whether it may touch the unit at all.
    Handle *h = handleOf(handle);
    // Called without guarded(), whose handlers print through debug().
    if (h != nullptr) h->cancel();
}

RLX420_SANE_EXPORT SANE_Status sane_rlx420_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking) {
    // Checked before the mode, so an unknown handle gives SANE_STATUS_INVAL whichever mode is
    // asked for.
    if (handleOf(handle) == nullptr) return SANE_STATUS_INVAL;
    // Reads block until their bytes are there; there is no descriptor to wait on instead.
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

RLX420_SANE_EXPORT SANE_Status sane_rlx420_get_select_fd(SANE_Handle, SANE_Int *) {
    // Answered without looking at the handle, since no unit offers a descriptor.
    return SANE_STATUS_UNSUPPORTED;
}

// The plain names, for frontends that link a backend directly instead of through dll.
#define RLX420_SANE_ALIAS(plain, ours) \
    RLX420_SANE_EXPORT decltype(ours) plain __attribute__((alias(#ours)))
// Each alias is a second symbol for the same function, with its signature taken by decltype. The
// alias attribute needs its target defined in this same source file under exactly the spelled
// name, which the C linkage ensures.
RLX420_SANE_ALIAS(sane_init, sane_rlx420_init);
RLX420_SANE_ALIAS(sane_exit, sane_rlx420_exit);
RLX420_SANE_ALIAS(sane_get_devices, sane_rlx420_get_devices);
RLX420_SANE_ALIAS(sane_open, sane_rlx420_open);
RLX420_SANE_ALIAS(sane_close, sane_rlx420_close);
RLX420_SANE_ALIAS(sane_get_option_descriptor, sane_rlx420_get_option_descriptor);
RLX420_SANE_ALIAS(sane_control_option, sane_rlx420_control_option);
RLX420_SANE_ALIAS(sane_get_parameters, sane_rlx420_get_parameters);
RLX420_SANE_ALIAS(sane_start, sane_rlx420_start);
RLX420_SANE_ALIAS(sane_read, sane_rlx420_read);
RLX420_SANE_ALIAS(sane_cancel, sane_rlx420_cancel);
RLX420_SANE_ALIAS(sane_set_io_mode, sane_rlx420_set_io_mode);
// An entry point added above needs its own line here, or frontends that link directly will not
// find its plain name.
RLX420_SANE_ALIAS(sane_get_select_fd, sane_rlx420_get_select_fd);
