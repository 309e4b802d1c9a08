// RfidCards.h: the contactless cards the virtual unit can hold in its field, and their records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rlx::sim {

inline constexpr std::uint32_t kIdentityCardType = 0x20000;
/// The operation word of a read of an identity card's record.
inline constexpr std::uint32_t kIdentityReadOperation = 1;
inline constexpr std::size_t kIdentityTextBlockBytes = 260;
inline constexpr std::size_t kIdentityPhotoBytes = 1024;
inline constexpr std::size_t kIdentityRecordBytes = kIdentityTextBlockBytes + kIdentityPhotoBytes;
inline constexpr std::size_t kOtherCardBlockBytes = 16;

/// A contactless card.
struct RfidCard {
    std::uint32_t type = 0;  ///< the type word the reader reports
    /// What a read of the card delivers: an identity card's 1284-byte record, another card's
    /// 16-byte block.
    std::vector<std::uint8_t> data;
};

/// The holder's details an identity card carries, as UCS-2 text. Sex and nation are codes
/// ("1" male, "2" female; "01" the first nation of the issuer's list); dates are YYYYMMDD.
struct IdentityText {
    std::u16string name;
    std::u16string sex;
    std::u16string nation;
    std::u16string birthDate;
    std::u16string address;
    std::u16string number;
    std::u16string authority;
    std::u16string validFrom;
    std::u16string validUntil;
};

/// \brief An identity card's record: the 260-byte text block (text length and photo length as
/// 16-bit words, then 256 bytes of fixed-width fields in UCS-2, padded with spaces) followed by
/// the 1024-byte photo payload. Text longer than its field is cut.
std::vector<std::uint8_t> identityRecord(
    const IdentityText &text, const std::array<std::uint8_t, kIdentityPhotoBytes> &photo);

/// \brief A photo payload in the card's photo format, derived from \p seed (not a real image;
/// only the issuer's decoder reads the format).
std::array<std::uint8_t, kIdentityPhotoBytes> demoPhoto(std::uint32_t seed);

/// \brief The fictitious holder of the demo identity card.
IdentityText demoIdentityText();
/// The demo holder's name in Latin letters, as the printed identity card spells it.
inline constexpr std::string_view kDemoHolderSurname = "WANG";
inline constexpr std::string_view kDemoHolderGivenNames = "XIAOMING";
/// \brief A holder who is not the printed identity card's: another name, sex, nation, birth
/// date and validity, for a chip that disagrees with the card it came with.
IdentityText otherIdentityText();
RfidCard identityCard(const IdentityText &text);
/// \brief The identity card the demo unit holds in its field.
RfidCard demoIdentityCard();
/// \brief A card of another kind (type 0x10000 to 0x1FFFF) with its 16-byte block.
RfidCard otherCard(std::uint32_t type, const std::array<std::uint8_t, kOtherCardBlockBytes> &block);

struct RfidState;
/// \brief What RLX420_SIM_CHIP and RLX420_SIM_SAM put in the reader: the chip in its field
/// (`printed`, the default: the printed identity card's holder; `other`: another holder's;
/// `none`: no card answers) and whether its secure access module is fitted (`none`: it is not,
/// and its identity is never answered). Anything else is logged and taken as the default.
void applyChipEnvironment(RfidState &rfid);

}  // namespace rlx::sim
