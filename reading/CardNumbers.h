// CardNumbers.h: card numbers found in the texts read from a card (its tracks, its bar codes)
// and masked, one policy for every text the library writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rlx::reading {

/// \brief A card number as shown: its first six and last four digits, the rest `*` (for
/// numbers of ten digits or fewer, all but the last four).
std::string maskCardNumber(std::string_view number);

/// \brief The card numbers of one card's texts, masked in all of them.
///
/// A card number is a run of 12 to 19 digits, spaced or not (one space or dash between groups),
/// that passes the Luhn check or stands where a payment card's track puts its account number:
/// after "%B" or "B" before '^' (track 1), after ';' before '=' (track 2), after ';' and a
/// two-digit format code before '=' (track 3). A licence's track (its number opens with 636
/// and its tail holds a birth date) carries an identity number, which is shown. The digits of a
/// number found in one text are masked wherever they come again, in any of the card's texts.
/// Masking keeps a text's length: each hidden digit becomes '*'.
class CardNumberMask {
public:
    /// \brief Finds the card numbers in \p text, to be masked wherever they come.
    void learn(std::string_view text);
    /// \brief Takes \p number (12 to 19 digits) for a card number, to be masked wherever it
    /// comes.
    void know(std::string_view number);
    /// \brief \p text with every card number it holds, and every one learnt, masked.
    std::string apply(std::string_view text) const;

private:
    std::vector<std::string> numbers_;
};

/// \brief \p text with its card numbers masked, a number found in it masked wherever it comes
/// again in it.
std::string maskCardNumbers(std::string_view text);

}  // namespace rlx::reading
