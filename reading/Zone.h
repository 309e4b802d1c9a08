// Zone.h: a machine-readable zone's lines taken apart: its layout, fields, check digits and
// the repairs the check digits prove.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/Dates.h"

namespace rlx::reading {

/// \brief The zone layouts read: ICAO 9303 TD1 (3 x 30) and TD2 (2 x 36), the French national
/// identity card's 2 x 36, and the one-line zone of an ISO 18013 driving licence (1 x 30).
enum class ZoneFormat { TD1, TD2, FRA, DL1 };

/// \brief "TD1", "TD2", "FRA", "DL1".
const char *zoneFormatName(ZoneFormat format);

/// \brief One check digit and whether it holds.
struct ZoneCheck {
    std::string
        name;  ///< "document_number", "birth_date", "expiry_date", "optional_data", "composite"
    bool ok = false;
};

/// \brief A character the check digits corrected; line and column count from 1.
struct ZoneRepair {
    int line = 0;
    int column = 0;
    char read = 0;
    char taken = 0;
};

/// \brief The zone's fields; empty where the layout has no such field or its text is no date.
struct ZoneFields {
    std::optional<std::string> documentType, issuer, documentNumber, surname, givenNames,
        nationality, birthDate, sex, expiryDate, optionalData;
};

/// \brief A zone as read.
struct Zone {
    ZoneFormat format = ZoneFormat::TD1;
    std::vector<std::string> lines;  ///< top first, after repairs
    std::vector<ZoneCheck> checks;   ///< in the layout's order
    bool valid = false;              ///< every check holds and every character fits its field
    ZoneFields fields;
    std::vector<ZoneRepair> repairs;
};

/// \brief The ICAO 9303 check digit of \p field (weights 7, 3, 1; `<` counts 0); -1 when a
/// character is none of A-Z, 0-9 and `<`.
int checkDigit(std::string_view field);

/// \brief The layout lines of this count and length have; nullopt for none. Two lines of 36
/// that begin "IDFRA" are told apart by which layout's checks hold more.
std::optional<ZoneFormat> zoneFormatOf(const std::vector<std::string> &lines);

/// \brief The zone's fields and checks, as the lines stand; nullopt when they fit no layout.
std::optional<Zone> parseZone(const std::vector<std::string> &lines, const Day &reference);

/// \brief Whether the place at \p line, \p column (from 0) of a zone of \p format may hold
/// \p c: a digit in a date, a letter or `<` in a name, and so on.
bool fitsPlace(ZoneFormat format, int line, int column, char c);

/// \brief What the recogniser thought of one character: its best reading first, then the
/// next likely ones.
struct CharChoices {
    std::vector<char> ranked;
    std::vector<float> odds;  ///< each ranked character's probability; empty when not known
    bool doubtful = true;     ///< its reading was in doubt: the check digits may change it
    bool unreadable = false;  ///< no character read with any confidence
};

/// \brief The zone decoded field by field: each place takes the likeliest of its choices that
/// its field may hold (digits in dates and check digits, letters and `<` in names and codes,
/// `M`, `F`, `X` or `<` for the sex); then a doubtful character of a checked field is taken
/// as its next choice where exactly one such change makes the failing check hold (and the
/// composite, where it covers the place). Without choices, a letter read where digits alone
/// stand is taken as the digit it resembles when the check then holds. A confident reading is
/// never changed. An unreadable character leaves no zone where a check covers it and no
/// repair proved it, and leaves the zone invalid elsewhere. \p choices, when not empty, has
/// one entry per character of each line.
std::optional<Zone> repairZone(const std::vector<std::string> &lines,
                               const std::vector<std::vector<CharChoices>> &choices,
                               const Day &reference);

}  // namespace rlx::reading
