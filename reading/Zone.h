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
    bool valid = false;              ///< every check holds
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

/// \brief What the recogniser thought of one character: its best reading first, then the
/// next likely ones.
struct CharChoices {
    std::vector<char> ranked;
};

/// \brief parseZone() after repairs the check digits prove: a letter read in a place that
/// holds digits alone (a date, a check digit) taken as the digit it resembles, and a
/// character of a checked field taken as the recogniser's next choice, each only when the
/// field's check then holds and exactly one such change makes it hold (a change to a field
/// the composite check covers also needs the composite to hold). \p choices, when not empty,
/// has one entry per character of each line.
std::optional<Zone> repairZone(const std::vector<std::string> &lines,
                               const std::vector<std::vector<CharChoices>> &choices,
                               const Day &reference);

}  // namespace rlx::reading
