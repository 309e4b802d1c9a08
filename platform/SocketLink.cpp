// SocketLink.cpp: library side of the unit link protocol (requests, counts, late responses),
// over whichever stream socket the platform connects.
#include "platform/SocketLink.h"

#include <cstring>
#include <vector>

#include "platform/Log.h"
#include "platform/SocketIo.h"

namespace rlx::platform {

namespace {
// Byte 0 of a request header. An out request carries its payload right after the header; an in
// request is the header alone, and the payload comes back behind the count.
constexpr std::uint8_t kKindOut = 1;
constexpr std::uint8_t kKindIn = 2;
constexpr std::size_t kRequestHeaderBytes = 8;
constexpr std::size_t kCountBytes = 4;

// Strict request and answer over one stream: each transfer sends its request, then reads the
// answer before returning. Answers carry no identifier, so they are matched by order alone, and
// nothing here locks: transfers on one link must not overlap.
class SocketLink final : public UnitLink {
public:
    SocketLink(std::string address, SocketFd fd) : address_(std::move(address)), fd_(fd) {}
    ~SocketLink() override { closeSocket(fd_); }

    // Five bytes to write make a 13-byte request; the answer is a four-byte count, which becomes
    // the return value.
    std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                            int timeoutMs) override {
        if (!backInStep()) return 0;
        std::vector<std::uint8_t> request(kRequestHeaderBytes + data.size());
        fillHeader(request.data(), kKindOut, pipe, static_cast<std::uint32_t>(data.size()));
        if (!data.empty())
            std::memcpy(request.data() + kRequestHeaderBytes, data.data(), data.size());
        if (!sendAll(fd_, request.data(), request.size())) return fail("send failed");
        // The clock starts once the request is sent, so time spent in sendAll does not count
        // against timeoutMs.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::uint8_t count[kCountBytes];
        switch (recvAll(fd_, count, kCountBytes, deadline)) {
            case RecvResult::Ok:
                return getLe32(count);
            // Unlike a read's, a write's timeout leaves the link usable: all that is owed is a
            // count, which backInStep() can drop.
            case RecvResult::TimedOut:
                // The unit may still answer; that answer comes before the next one.
                lateResponse_ = true;
                log::debug(log::Category::Link, "write not taken within %d ms", timeoutMs);
                return 0;
            case RecvResult::Closed:
                return fail("connection closed");
        }
        return 0;
    }

    std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer,
                           int timeoutMs) override {
        if (!backInStep()) return 0;
        std::uint8_t request[kRequestHeaderBytes];
        fillHeader(request, kKindIn, pipe, static_cast<std::uint32_t>(buffer.size()));
        if (!sendAll(fd_, request, sizeof request)) return fail("send failed");
        // One deadline covers count and data: of 1000 ms, a count that arrives after 700 leaves
        // 300 for the data.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::uint8_t countBytes[kCountBytes];
        switch (recvAll(fd_, countBytes, kCountBytes, deadline)) {
            case RecvResult::Ok:
                break;
            // A late reply would bring data of unknown length behind its count, so the link is
            // given up rather than resynchronised.
            case RecvResult::TimedOut:
                log::debug(log::Category::Link, "no reply within %d ms", timeoutMs);
                return fail("the unit does not answer");
            case RecvResult::Closed:
                return fail("connection closed");
        }
        const std::uint32_t count = getLe32(countBytes);
        // Checked before any data is received, because count decides how much is written into
        // buffer. A shorter reply is accepted.
        if (count > buffer.size()) return fail("unit sent more than asked");
        // With a count of 0 this is Ok at once, so a return of 0 can also mean an empty reply on a
        // working link.
        switch (recvAll(fd_, buffer.data(), count, deadline)) {
            case RecvResult::Ok:
                return count;
            case RecvResult::TimedOut:
                log::debug(log::Category::Link, "reply not whole within %d ms", timeoutMs);
                return fail("the unit stopped mid-transfer");
            case RecvResult::Closed:
                return fail("connection closed mid-transfer");
        }
        return 0;
    }

private:
    static void fillHeader(std::uint8_t *out, std::uint8_t kind, std::uint8_t pipe,
                           std::uint32_t length) {
        // The length is little-endian: 300 goes out as 2C 01 00 00 in bytes 4 to 7.
        out[0] = kind;
        out[1] = pipe;
        out[2] = 0;
        out[3] = 0;
        putLe32(out + 4, length);
    }

    /// Before a request: the answer of a write that ran out of time is skipped when it has come;
    /// when it has not, the connection is given up and made anew, so that the link is never
    /// one answer behind (the served unit keeps its state across connections).
    bool backInStep() {
        if (broken_) return false;
        if (!lateResponse_) return true;
        lateResponse_ = false;
        std::uint8_t count[kCountBytes];
        // A deadline of now takes what has already arrived and does not wait for more.
        if (recvAll(fd_, count, kCountBytes, std::chrono::steady_clock::now()) == RecvResult::Ok) {
            log::debug(log::Category::Link, "late answer of a write skipped");
            return true;
        }
        log::debug(log::Category::Link, "late answer has not come: connecting anew");
        closeSocket(fd_);
        OpenFailure failure;
        fd_ = connectLinkSocket(address_, failure);
        if (fd_ == kNoSocket) {
            broken_ = true;
            return false;
        }
        return true;
    }

    // Final for this object: nothing clears broken_, so later transfers return 0 without touching
    // the socket, which stays open until the destructor.
    std::size_t fail(const char *why) {
        log::debug(log::Category::Link, "link broken: %s", why);
        broken_ = true;
        return 0;
    }

    // Kept for connecting anew in backInStep().
    std::string address_;
    SocketFd fd_;
    bool broken_ = false;
    bool lateResponse_ = false;
};
}  // namespace

LinkOpening connectSocketLink(const std::string &address) {
    OpenFailure failure = OpenFailure::Io;
    const SocketFd fd = connectLinkSocket(address, failure);
    if (fd == kNoSocket) return openingFailed(failure);
    return {std::make_unique<SocketLink>(address, fd), OpenFailure::Io};
}

}  // namespace rlx::platform
