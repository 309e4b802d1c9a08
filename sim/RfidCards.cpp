// RfidCards.cpp: the records of the virtual unit's contactless cards.
#include "sim/RfidCards.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/Log.h"
#include "sim/RfidState.h"

namespace rlx::sim {

namespace {
// Builds the bytes that the virtual cards deliver when read. One table drives the identity layout:
// identityRecord walks it in order and appends to a single vector, so the order of the table is
// the order of the bytes. identityCard seeds the photo from the holder's number, which makes equal
// details give equal cards, while otherCard passes its block on unchanged.
constexpr std::size_t kTextLengthBytes = 256;  // the fields after the two length words

/// One fixed-width text field, in UCS-2 characters.
struct TextField {
    std::u16string IdentityText::*member;
    // Counts 16-bit units, so the field takes twice as many bytes.
    std::size_t chars;
};

// The order and widths identity cards use; an 18-character reserve fills the 256 bytes.
constexpr std::array<TextField, 9> kTextFields{{
    {&IdentityText::name, 15},
    {&IdentityText::sex, 1},
    {&IdentityText::nation, 2},
    {&IdentityText::birthDate, 8},
    {&IdentityText::address, 35},
    {&IdentityText::number, 18},
    {&IdentityText::authority, 15},
    {&IdentityText::validFrom, 8},
    {&IdentityText::validUntil, 8},
}};
constexpr std::size_t kReserveChars = 18;

// The nine fields add up to 110 characters and the reserve brings them to 128, hence 256 bytes;
// changing a width without adjusting the reserve stops the build at the assertion below.
constexpr std::size_t fieldChars() {
    std::size_t chars = kReserveChars;
    for (const auto &field : kTextFields) chars += field.chars;
    return chars;
}
static_assert(2 * fieldChars() == kTextLengthBytes);
static_assert(4 + kTextLengthBytes == kIdentityTextBlockBytes);

// Low byte first: 256 is appended as 00 01.
void putHalf(std::vector<std::uint8_t> &out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Appends exactly chars units whatever the text's length, which keeps later fields at their
// offsets: "1990" in a field of 8 gets four spaces, and an empty text is all spaces.
void putText(std::vector<std::uint8_t> &out, const std::u16string &text, std::size_t chars) {
    for (std::size_t i = 0; i < chars; ++i) putHalf(out, i < text.size() ? text[i] : u' ');
}
}  // namespace

std::vector<std::uint8_t> identityRecord(
    const IdentityText &text, const std::array<std::uint8_t, kIdentityPhotoBytes> &photo) {
    std::vector<std::uint8_t> record;
    record.reserve(kIdentityRecordBytes);
    putHalf(record, static_cast<std::uint16_t>(kTextLengthBytes));
    putHalf(record, static_cast<std::uint16_t>(kIdentityPhotoBytes));
    for (const auto &field : kTextFields) putText(record, text.*field.member, field.chars);
    putText(record, u"", kReserveChars);
    record.insert(record.end(), photo.begin(), photo.end());
    return record;
}

std::array<std::uint8_t, kIdentityPhotoBytes> demoPhoto(std::uint32_t seed) {
    std::array<std::uint8_t, kIdentityPhotoBytes> photo{};
    // The format's signature, then bytes that differ from card to card.
    photo[0] = 'W';
    photo[1] = 'L';
    photo[2] = 'f';
    std::uint32_t state = seed;
    for (std::size_t i = 3; i < photo.size(); ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so any seed works, 0 included.
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after short
        // periods.
        photo[i] = static_cast<std::uint8_t>(state >> 16);
    }
    return photo;
}

IdentityText demoIdentityText() {
    return {
        u"王小明",
        u"1",
        u"01",
        u"19900307",
        u"北京市东城区示例路1号",
        u"110101199003070000",
        u"北京市公安局东城分局",
        u"20200101",
        u"20400101",
    };
}

IdentityText otherIdentityText() {
    return {
        u"李华",
        u"2",
        u"03",
        u"19851122",
        u"上海市黄浦区样例街88号",
        u"310101198511220000",
        u"上海市公安局黄浦分局",
        u"20150601",
        u"20350601",
    };
}

RfidCard identityCard(const IdentityText &text) {
    std::uint32_t seed = 0;
    // The position of a digit counts: "12" gives 49 * 31 + 50 = 1569, "21" gives 50 * 31 + 49 =
    // 1599.
    for (char16_t c : text.number) seed = seed * 31 + c;
    return {kIdentityCardType, identityRecord(text, demoPhoto(seed))};
}

RfidCard demoIdentityCard() {
    return identityCard(demoIdentityText());
}

RfidCard otherCard(std::uint32_t type,
                   const std::array<std::uint8_t, kOtherCardBlockBytes> &block) {
    return {type, {block.begin(), block.end()}};
}

void applyChipEnvironment(RfidState &rfid) {
    if (const char *chip = std::getenv("RLX420_SIM_CHIP"); chip != nullptr && *chip != '\0') {
        const std::string_view value = chip;
        if (value == "none")
            rfid.card.reset();
        else if (value == "other")
            rfid.card = identityCard(otherIdentityText());
        else if (value != "printed")
            log::warning(log::Category::Sim,
                         "RLX420_SIM_CHIP='%s' is not printed, other or none; printed", chip);
    }
    if (const char *sam = std::getenv("RLX420_SIM_SAM"); sam != nullptr && *sam != '\0') {
        if (std::string_view(sam) == "none")
            rfid.samFitted = false;
        else
            log::warning(log::Category::Sim, "RLX420_SIM_SAM='%s' is not none; the SAM is fitted",
                         sam);
    }
}

}  // namespace rlx::sim
