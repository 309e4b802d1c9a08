// CUsbPort.h: the byte-transport interface between the command layer and a unit.
#pragma once

#include <cstdint>

#include "device/CmdHeader.h"

namespace rlx {

/// \brief A transport with do-nothing defaults; CEzUsbPort is the one that moves bytes.
class CUsbPort {
public:
    virtual ~CUsbPort() = default;
    virtual int Reopen() { return 1; }
    virtual void Close() {}
    virtual void WriteBlock(int /*target*/, const std::uint8_t * /*buffer*/, int /*count*/,
                            int /*flags*/) {}
    virtual void WriteByte(int target, std::uint8_t value) { WriteBlock(target, &value, 1, 0); }
    virtual std::uint8_t ReadByte(int target) {
        std::uint8_t value = 0;
        ReadBlock(target, &value, 1, 0);
        return value;
    }
    virtual int ReadBlock(int /*target*/, std::uint8_t * /*buffer*/, int /*count*/, int /*flags*/) {
        return 1;
    }
    virtual int QueryReady() { return 1; }
    virtual int QueryLastError() { return -1; }
    virtual int IsOpen() { return open_; }
    /// \brief Sends the header and \p count parameter bytes as one transfer. \return 1 or 0.
    virtual int Write(const CmdHeader & /*header*/, std::uint32_t /*count*/,
                      const std::uint8_t * /*params*/) {
        return 0;
    }
    /// \brief Receives \p count reply bytes. \return 1 (received) or 3 (failed).
    virtual int Read(std::uint8_t * /*buffer*/, std::uint32_t /*count*/) { return 0; }
    /// \brief Receives as Read does, for replies whose bytes are all data: a transfer that
    /// brings fewer than \p minimum bytes has failed too. \return 1 (received) or 3 (failed).
    virtual int ReadAtLeast(std::uint8_t * /*buffer*/, std::uint32_t /*count*/,
                            std::uint32_t /*minimum*/) {
        return 3;
    }

protected:
    int open_ = 0;
};

}  // namespace rlx
