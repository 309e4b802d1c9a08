// StripeFields.h: a magnetic stripe's tracks taken apart: ISO/IEC 7813 payment tracks 1 and
// 2, the AAMVA driving-licence layout, and the card number's Luhn check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rlx::reading {

/// \brief One track's fields; empty where the track has none.
struct TrackFields {
    std::string format;                     ///< "iso7813" or "aamva"
    std::optional<std::string> cardNumber;  ///< the account number, in full (mask it to show it)
    std::optional<bool> luhn;               ///< the account number's Luhn check
    std::optional<std::string> name;
    std::optional<std::string> expiry;       ///< YYYY-MM
    std::optional<std::string> serviceCode;  ///< three digits
    // AAMVA tracks
    std::optional<std::string> state, city, address, iin, documentNumber, birthDate;
};

/// \brief Track 1's fields (ISO/IEC 7813 format B, or AAMVA); nullopt when it is neither.
std::optional<TrackFields> parseTrack1(std::string_view track);
/// \brief Track 2's fields (ISO/IEC 7813, or AAMVA); nullopt when it is neither.
std::optional<TrackFields> parseTrack2(std::string_view track);

/// \brief The Luhn (mod 10) check of a string of digits; false for anything else.
bool luhnHolds(std::string_view digits);

}  // namespace rlx::reading
