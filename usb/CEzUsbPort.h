// CEzUsbPort.h: the transport of a connection, over the backend RLX420_UNIT chooses.
#pragma once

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

    /// \brief Opens the unit at once; IsOpen() tells whether that worked.
    CEzUsbPort();
    /// \brief Uses an already opened link (or none: a transport that never opened).
    explicit CEzUsbPort(std::unique_ptr<platform::UnitLink> link);
    ~CEzUsbPort() override;

    int Reopen() override;
    void Close() override;
    int Write(const CmdHeader &header, std::uint32_t count, const std::uint8_t *params) override;
    int Read(std::uint8_t *buffer, std::uint32_t count) override;
    int ReadAtLeast(std::uint8_t *buffer, std::uint32_t count, std::uint32_t minimum) override;
    /// \brief Opens the backend named by RLX420_UNIT. \return 1 or 0.
    int Open();

private:
    /// \brief One reply transfer into \p buffer. \return the bytes the unit sent (0: failed).
    std::size_t receive(std::uint8_t *buffer, std::uint32_t count);

    std::unique_ptr<platform::UnitLink> link_;
};

/// \brief The backend RLX420_UNIT names, opened; nullptr when it cannot be opened.
std::unique_ptr<platform::UnitLink> openConfiguredLink();

}  // namespace rlx
