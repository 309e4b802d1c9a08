// Firmware.cpp: the virtual unit's programming session, version text, chip identity and beeper.
#include <cstring>

#include "sim/CommandRegistry.h"
#include "sim/FirmwareImage.h"

namespace rlx::sim {

namespace {
// Takes a firmware image over a programming session and answers identity queries from what the
// last good image declared. Start empties the buffer, data blocks append to it in arrival order,
// and stop parses the whole and, if it is valid, replaces the chip identity and version text. Data
// or stop outside a session gets a sequence status. The session lives in UnitState, so a reset
// drops a half-sent image too.
constexpr std::size_t kVersionBytes = 256;
constexpr std::size_t kMaxImageBytes = 1u << 20;
constexpr std::size_t kMaxVersionChars = 200;

std::uint32_t sum32(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return sum;
}

Reply startProg(UnitState &s, const Request &) {
    s.firmware.programming = true;
    s.firmware.image.clear();
    return statusReply(kStatusOk);
}

Reply progData(UnitState &s, const Request &r) {
    if (!s.firmware.programming) return statusReply(kStatusSequence);
    // A block that would pass 1 MiB is refused whole. The session stays open with the earlier
    // blocks intact.
    if (s.firmware.image.size() + r.params.size() > kMaxImageBytes)
        return statusReply(kStatusBadImage);
    s.firmware.image.insert(s.firmware.image.end(), r.params.begin(), r.params.end());
    return statusReply(kStatusOk);
}

Reply stopProg(UnitState &s, const Request &) {
    if (!s.firmware.programming) return statusReply(kStatusSequence);
    // The session ends before the image is judged, so after a bad image the host must start again.
    // The old identity stays and the session count does not rise.
    s.firmware.programming = false;
    const auto info = parseFirmwareImage(s.firmware.image);
    s.firmware.image.clear();
    if (!info) return statusReply(kStatusBadImage);
    s.firmware.chipId = info->chipId;
    s.firmware.versionText = info->versionText;
    ++s.firmware.sessions;
    return statusReply(kStatusOk);
}

Reply version(UnitState &s, const Request &) {
    Reply reply(4 + kVersionBytes, 0);
    // The unit ends its text with the printable marker "/r/n" and leaves junk behind it.
    const std::string text = s.firmware.versionText + "/r/n";
    std::memcpy(reply.data() + 4, text.data(), std::min(text.size(), kVersionBytes));
    // With version text "1.0" the marker makes 7 characters in bytes 4 to 10, and the filler runs
    // from 11 to 259.
    for (std::size_t i = 4 + text.size(); i < reply.size(); ++i) reply[i] = 0xCD;
    return reply;
}

Reply chipId(UnitState &s, const Request &) {
    return statusValueReply(kStatusOk, s.firmware.chipId);
}

Reply beep(UnitState &s, const Request &r) {
    ++s.beeps;
    s.lastBeepParam = r.word(0);
    return statusReply(kStatusOk);
}
}  // namespace

std::optional<FirmwareInfo> parseFirmwareImage(std::span<const std::uint8_t> image) {
    // 13 bytes is the smallest image: tag, chip identity, an empty text's 0 byte and the sum.
    // Testing the size first keeps the reads below in bounds.
    if (image.size() < 4 + 4 + 1 + 4 || std::memcmp(image.data(), "RLXF", 4) != 0)
        return std::nullopt;
    const auto body = image.first(image.size() - 4);
    if (sum32(body) != getWord(image.data() + image.size() - 4)) return std::nullopt;
    const std::uint8_t *text = body.data() + 8;
    // The search covers 200 characters plus the 0 byte and stops before the sum, whose bytes must
    // not pass for a terminator.
    const std::size_t room = std::min(body.size() - 8, kMaxVersionChars + 1);
    const void *end = std::memchr(text, 0, room);
    if (end == nullptr) return std::nullopt;
    return FirmwareInfo{getWord(image.data() + 4),
                        std::string(reinterpret_cast<const char *>(text),
                                    static_cast<const std::uint8_t *>(end) - text)};
}

std::vector<std::uint8_t> buildFirmwareImage(const FirmwareInfo &info,
                                             std::span<const std::uint8_t> code) {
    const std::size_t textAt = 8;
    const std::size_t codeAt = textAt + info.versionText.size() + 1;
    // The zero fill supplies the text's terminator. Text "1.0" with 2 code bytes gives code at 12,
    // the sum at 14 and 18 bytes in all.
    std::vector<std::uint8_t> image(codeAt + code.size() + 4, 0);
    std::memcpy(image.data(), "RLXF", 4);
    putWord(image.data() + 4, info.chipId);
    std::memcpy(image.data() + textAt, info.versionText.data(), info.versionText.size());
    if (!code.empty()) std::memcpy(image.data() + codeAt, code.data(), code.size());
    const std::size_t sumAt = image.size() - 4;
    putWord(image.data() + sumAt, sum32(std::span(image).first(sumAt)));
    return image;
}

void registerFirmware(CommandRegistry &registry) {
    registry.add(0x2001, startProg);
    registry.add(0x2002, progData);
    registry.add(0x2003, stopProg);
    registry.add(0x2004, version);
    registry.add(0x2005, chipId);
    registry.add(0x2006, beep);
}

}  // namespace rlx::sim
