// CardContent.h: what each card design carries: its made-up holder, numbers, zone, codes, stripe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/CardDesigns.h"
#include "sim/PrintedCodes.h"

namespace rlx::sim {

/// The faces of a card, in its own terms (not the frames a scan sees).
enum class CardFace { Front, Back };
std::string_view cardFaceName(CardFace face);  ///< "front", "back"

/// \brief The machine-readable zone a design prints: its lines top to bottom.
struct PrintedZone {
    CardFace face = CardFace::Back;
    std::vector<std::string> lines;
};

/// \brief One printed bar code and the bytes it carries.
struct PrintedCode {
    CardFace face = CardFace::Front;
    CodeFormat format = CodeFormat::Code128;
    std::string payload;
};

/// \brief Everything machine-readable a card carries, as a reader of it should find it.
struct CardPrint {
    std::optional<PrintedZone> zone;
    std::vector<PrintedCode> codes;
    /// The face whose band holds the magnetic stripe; nullopt when none is printed.
    std::optional<CardFace> stripeBand;
    /// The tracks the unit's stripe reader reads while the card is inside. nullopt: the unit's
    /// own virtual card tracks (the designs it always fed read so, band or not).
    std::optional<std::array<std::string, 3>> tracks;
};

/// The stripe the unit reads from a card that brings none of its own.
inline const std::array<std::string, 3> kVirtualCardTracks = {
    "%B4000123456789010^RLX/VIRTUAL CARD^29121010000000000000?",
    ";4000123456789010=29121010000000000?",
    ";011234567890123456789012345678901234567890=1234?",
};

struct Date {
    int year = 2000, month = 1, day = 1;
};

/// \brief The made-up holder of a card.
struct Holder {
    std::string surname;
    std::string givenNames;  ///< separated by single spaces
    char sex = 'F';          ///< 'F' or 'M'
    Date birth;
    std::string street;  ///< house number and street
    std::string city;
    std::string postcode;
    int heightCm = 170;
};

/// \brief One design's data for one seed: the same seed gives the same holder and numbers.
struct CardContent {
    Holder holder;
    /// The number the card is known by: the identity document's number, the licence's, the
    /// staff or card number, the bank card's primary account number.
    std::string number;
    Date issued, expires;
    CardPrint print;
};

/// \brief The content of a real card design for \p seed (computed once per design and seed);
/// nullptr for Pattern and Empty.
const CardContent *designContent(Design design, std::uint64_t seed = kDefaultDesignSeed);

/// \brief The check digit of a machine-readable zone's field: weights 7, 3, 1 over the
/// characters' values ('0'-'9' their digit, 'A'-'Z' 10-35, '<' 0), modulo 10.
char zoneCheckDigit(std::string_view field);
/// \brief The Luhn check digit to append to \p digits.
char luhnCheckDigit(std::string_view digits);

}  // namespace rlx::sim
