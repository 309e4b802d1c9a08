// CEzUsbPort.h: the transport of a connection, over whichever unit link it is given.
#pragma once

#include <functional>
#include <memory>

#include "platform/UnitLink.h"
#include "usb/CUsbPort.h"

namespace rlx {

class CEzUsbPort : public CUsbPort {
public:
    /// Parameter bytes one command may carry: the unit's request buffer is 600 bytes.
    static constexpr std::uint32_t kMaxParamBytes = 584;
    /// Replies shorter than this are asked for as a whole staging block.
    static constexpr std::uint32_t kStagingBytes = 512;

    /// Opens a link to the unit; nullptr when there is none to open.
    using LinkOpener = std::function<std::unique_ptr<platform::UnitLink>()>;

    /// \brief Opens the unit through \p opener at once (and again on Reopen); IsOpen() tells
    /// whether that worked. \p writeTimeoutMs bounds each command write, \p readTimeoutMs each
    /// reply read.
    explicit CEzUsbPort(LinkOpener opener, int writeTimeoutMs = platform::kWriteTimeoutMs,
                        int readTimeoutMs = platform::kReadTimeoutMs);
    /// \brief Uses an already opened link (or none: a transport that never opened).
    explicit CEzUsbPort(std::unique_ptr<platform::UnitLink> link,
                        int writeTimeoutMs = platform::kWriteTimeoutMs,
                        int readTimeoutMs = platform::kReadTimeoutMs);
    ~CEzUsbPort() override;

    int Reopen() override;
    void Close() override;
    int Write(const CmdHeader &header, std::uint32_t count, const std::uint8_t *params) override;
    int Read(std::uint8_t *buffer, std::uint32_t count) override;
    int ReadAtLeast(std::uint8_t *buffer, std::uint32_t count, std::uint32_t minimum) override;
    /// \brief Opens the link again through the opener given at construction. \return 1 or 0.
    int Open();

private:
    /// \brief One reply transfer into \p buffer. \return the bytes the unit sent (0: failed).
    std::size_t receive(std::uint8_t *buffer, std::uint32_t count);

    LinkOpener opener_;
    std::unique_ptr<platform::UnitLink> link_;
    int writeTimeoutMs_;
    int readTimeoutMs_;
};

}  // namespace rlx
