// CEzUsbPort.cpp: command writes and reply reads with the unit's success rules.
#include "usb/CEzUsbPort.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/Log.h"

namespace rlx {

CEzUsbPort::CEzUsbPort(LinkOpener opener, int writeTimeoutMs, int readTimeoutMs)
    : opener_(std::move(opener)), writeTimeoutMs_(writeTimeoutMs), readTimeoutMs_(readTimeoutMs) {
    open_ = Open();
}

CEzUsbPort::CEzUsbPort(std::unique_ptr<platform::UnitLink> link, int writeTimeoutMs,
                       int readTimeoutMs)
    : link_(std::move(link)), writeTimeoutMs_(writeTimeoutMs), readTimeoutMs_(readTimeoutMs) {
    open_ = link_ ? 1 : 0;
}

CEzUsbPort::~CEzUsbPort() {
    Close();
}

int CEzUsbPort::Open() {
    link_ = opener_ ? opener_() : nullptr;
    return link_ ? 1 : 0;
}

int CEzUsbPort::Reopen() {
    Close();
    open_ = Open();
    return open_;
}

void CEzUsbPort::Close() {
    link_.reset();
}

int CEzUsbPort::Write(const CmdHeader &header, std::uint32_t count, const std::uint8_t *params) {
    // A longer command would not fit the unit's request buffer; refuse it rather than cut it.
    if (!link_ || count > kMaxParamBytes || (count > 0 && params == nullptr)) return 0;
    std::array<std::uint8_t, CmdHeader::kBytes + kMaxParamBytes> request;
    header.encode(request.data());
    if (count > 0) std::memcpy(request.data() + CmdHeader::kBytes, params, count);
    const std::size_t taken = link_->transferOut(
        platform::kCommandPipe, {request.data(), CmdHeader::kBytes + count}, writeTimeoutMs_);
    return taken != 0 ? 1 : 0;
}

std::size_t CEzUsbPort::receive(std::uint8_t *buffer, std::uint32_t count) {
    if (count < kStagingBytes) {
        // Short replies are asked for as a full block; the caller gets the first bytes,
        // which stay zero when nothing arrived.
        std::array<std::uint8_t, kStagingBytes> staging{};
        const std::size_t got =
            link_ ? link_->transferIn(platform::kReplyPipe, staging, readTimeoutMs_) : 0;
        if (count > 0) std::memcpy(buffer, staging.data(), count);
        return got;
    }
    if (!link_) return 0;
    return link_->transferIn(platform::kReplyPipe, {buffer, count}, readTimeoutMs_);
}

int CEzUsbPort::Read(std::uint8_t *buffer, std::uint32_t count) {
    return receive(buffer, count) != 0 ? 1 : 3;
}

int CEzUsbPort::ReadAtLeast(std::uint8_t *buffer, std::uint32_t count, std::uint32_t minimum) {
    const std::size_t got = receive(buffer, count);
    return got != 0 && got >= minimum ? 1 : 3;
}

}  // namespace rlx
