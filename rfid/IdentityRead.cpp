// IdentityRead.cpp: the SAM identity text and the one-call identity-card read.
#include "rfid/IdentityRead.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "device/CDuplexScanner.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "rfid/CardParam.h"
#include "rfid/PhotoDecoder.h"

namespace rlx {

namespace {
constexpr std::uint32_t kIdentityCardType = 0x20000;
constexpr std::uint32_t kOtherCardFamily = 0x0001;  // upper half-word of the other cards' types
constexpr std::uint32_t kSamOperation = 3;
constexpr std::uint32_t kIdentityOperation = 1;
constexpr std::uint32_t kOtherCardOperation = 16;

constexpr std::uint32_t kSamReplyDataBytes = 1284;
constexpr std::size_t kSamTextArea = 100;

constexpr std::uint32_t kIdentityRecordBytes = 1284;
constexpr std::size_t kIdentityPhotoOffset = 260;
constexpr std::size_t kIdentityPhotoBytes = 1024;
static_assert(kIdentityPhotoOffset + kIdentityPhotoBytes == kIdentityRecordBytes);

constexpr std::uint32_t kOtherBlockBytes = 16;
constexpr std::size_t kOtherReceiveArea = 2000;
constexpr std::size_t kDumpTextArea = 300;
constexpr std::size_t kDumpFileBytes = 100;

constexpr const char *kPhotoFileName = "Picture.wlt";
constexpr const char *kDumpFileName = "info.txt";

/// Results of the identity-card read, one per failing step.
enum ReadResult : std::int32_t {
    kReadDone = 0,
    kNoCard = -1,
    kIdentityReadFailed = -2,
    kPhotoNotStored = -3,
    kPhotoNotDecoded = -4,
    kOtherReadFailed = -5,
};

/// Stops the reader however the card read ends, an exception passing through included.
class ReaderStop {
public:
    explicit ReaderStop(CScannerIf &device) : device_(device) {}
    ~ReaderStop() {
        try {
            device_.StopRFID();
        } catch (...) {
            // Nothing may leave a destructor; the read's own result or exception stands.
            log::debug(log::Category::Rfid, "stopping the reader failed");
        }
    }
    ReaderStop(const ReaderStop &) = delete;
    ReaderStop &operator=(const ReaderStop &) = delete;

private:
    CScannerIf &device_;
};

/// Where the card's files go: a directory the host named, or the current directory.
std::filesystem::path fileIn(const std::filesystem::path &directory, const char *name) {
    return directory.empty() ? platform::currentDirectoryFile(name) : directory / name;
}

std::int32_t readIdentityCard(CScannerIf &device, std::uint8_t *buffer,
                              const std::filesystem::path &directory, bool &written) {
    const CardParam param = makeCardParam({kIdentityCardType, kIdentityOperation});
    std::array<std::uint8_t, kIdentityRecordBytes> record{};
    std::uint32_t length = kIdentityRecordBytes;
    if (device.ReadCard(param.data(), record.data(), &length) != 0) return kIdentityReadFailed;
    std::copy(record.begin(), record.end(), buffer);

    const auto photoFile = fileIn(directory, kPhotoFileName);
    const auto photo = std::span(record).subspan(kIdentityPhotoOffset, kIdentityPhotoBytes);
    // Written whole or not at all: the decoder must never see a truncated photo.
    if (photoFile.empty() || !platform::writeFileAtomic(photoFile, photo)) {
        log::debug(log::Category::Rfid, "cannot store %s", kPhotoFileName);
        return kPhotoNotStored;
    }
    written = true;
    return decodePhoto(photoFile) != 0 ? kReadDone : kPhotoNotDecoded;
}

std::int32_t readOtherCard(CScannerIf &device, std::uint32_t cardType,
                           const std::filesystem::path &directory, bool &written) {
    const CardParam param = makeCardParam(
        {cardType, kOtherCardOperation, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0});
    std::array<std::uint8_t, kOtherReceiveArea> received{};
    std::uint32_t length = kOtherBlockBytes;
    if (device.ReadCard(param.data(), received.data(), &length) != 0) return kOtherReadFailed;

    // The dump covers the block the read delivered, never a range from the unit's length word.
    std::array<char, kDumpTextArea> text{};
    std::size_t used = 0;
    for (std::size_t i = 0; i < kOtherBlockBytes; ++i)
        used += static_cast<std::size_t>(
            std::snprintf(text.data() + used, text.size() - used, "%02x ", received[i]));
    // The file always takes the first 100 bytes of the text area, zero bytes after the text.
    const std::span<const std::uint8_t> fileBytes(
        reinterpret_cast<const std::uint8_t *>(text.data()), kDumpFileBytes);
    const auto dumpFile = fileIn(directory, kDumpFileName);
    // A dump that cannot be written is not the card read's failure.
    if (dumpFile.empty() || !platform::writeFileAtomic(dumpFile, fileBytes))
        log::debug(log::Category::Rfid, "cannot write %s", kDumpFileName);
    else
        written = true;
    return kReadDone;
}
}  // namespace

std::int32_t CDuplexScanner::GetSAMInfo(char *text, std::int32_t) {
    if (text == nullptr) return 1;
    const CardParam param = makeCardParam({kIdentityCardType, kSamOperation});
    std::array<std::uint8_t, kSamReplyDataBytes + kCardReplyHeadBytes> reply{};
    const std::uint32_t length = kSamReplyDataBytes;
    if (this->ReadSNR(param.data(), reply.data(), &length) != 0) return 1;

    const std::uint8_t *fields = reply.data() + kCardReplyHeadBytes;
    const int field1 = fields[0] | fields[1] << 8;  // unsigned 16-bit: 0 to 65535
    const int field2 = fields[2] | fields[3] << 8;
    const auto field3 = static_cast<std::int32_t>(getWord(fields + 4));
    const std::uint32_t field4 = getWord(fields + 8);
    const std::uint32_t field5 = getWord(fields + 12);
    std::array<char, kSamTextArea> formatted{};
    const int written = std::snprintf(formatted.data(), formatted.size(), "%02d-%02d-%08d-%u-%u",
                                      field1, field2, static_cast<int>(field3),
                                      static_cast<unsigned>(field4), static_cast<unsigned>(field5));
    if (written < 0) return 1;
    // At most 45 characters: the host's 46-byte buffer takes the text and its terminator.
    std::memcpy(text, formatted.data(), static_cast<std::size_t>(written) + 1);
    return 0;
}

std::int32_t CDuplexScanner::ReadRFIDInfo(std::uint8_t *buffer) {
    bool written = false;
    return rfid::readRfidInfo(*this, buffer, {}, written);
}

namespace rfid {
std::int32_t readRfidInfo(CScannerIf &device, std::uint8_t *buffer,
                          const std::filesystem::path &directory, bool &written) {
    written = false;
    if (buffer == nullptr) return kNoCard;
    device.StartRFID();  // a reader that did not confirm its start may still find the card
    const ReaderStop stop(device);

    std::uint32_t cardType = 0;
    if (device.RequestCard(&cardType) != 0) return kNoCard;
    if (cardType == kIdentityCardType) return readIdentityCard(device, buffer, directory, written);
    if (cardType >> 16 == kOtherCardFamily)
        return readOtherCard(device, cardType, directory, written);
    return kReadDone;
}
}  // namespace rfid

}  // namespace rlx
