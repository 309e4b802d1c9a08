// Chip.h: the identity card's chip record as a person reads it: sex and nation named by the
// national code tables, dates as dates, next to the raw codes the chip holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rlx::reading {

/// \brief What the contactless reader gave: the card read's result, the record when an
/// identity card answered, the SAM's identity when one answered, the decoded photo's file.
struct ChipRead {
    int result = 0;                    ///< RLX420_OK or the session result of the read
    bool identity = false;             ///< the record is an identity card's
    std::vector<std::uint8_t> record;  ///< RLX420_ID_RECORD_BYTES, or empty
    std::optional<std::string> sam;
    std::optional<std::string> photo;
    /// The read was the host's to report (IO_CardReadChip()); a bare record from an older host
    /// says nothing of how its read went.
    bool reported = true;
};

/// \brief A sex code's name in the national table of human sexes (GB/T 2261.1: "0" unknown,
/// "1" male, "2" female, "9" unstated); nullopt for a code the table does not hold.
std::optional<std::string_view> sexName(std::string_view code);
/// \brief The same code as the letter a machine-readable zone gives: "M", "F"; nullopt else.
std::optional<std::string_view> sexLetter(std::string_view code);
/// \brief A nationality code's name in the national table of nationalities (GB/T 3304: "01"
/// to "56", "97", "98"), and its romanised name; nullopt for a code the table does not hold.
std::optional<std::string_view> nationName(std::string_view code);
std::optional<std::string_view> nationLatinName(std::string_view code);

/// \brief The fields a record shares with a zone or barcode, for their cross-check:
/// `birth_date` and `expiry_date` as YYYYMMDD, `sex` as M or F. The number is not among them:
/// the chip holds the holder's citizen number, the print the document's own.
std::map<std::string, std::string> chipFacts(const std::vector<std::uint8_t> &record);

}  // namespace rlx::reading
