// Dates.h: a card's dates made whole: the century of a two-digit year, and ISO 8601 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rlx::reading {

/// \brief A day, as the card's dates give it.
struct Day {
    int year = 0;
    int month = 0;
    int day = 0;
};

/// \brief Today's date (UTC), the reference that resolves two-digit years.
Day today();

/// \brief True for a real day of the Gregorian calendar.
bool isRealDay(const Day &day);

/// \brief "YYYY-MM-DD".
std::string isoDay(const Day &day);

/// \brief What a two-digit year's century is decided by.
enum class Century {
    Past,    ///< a birth date: the latest century that puts it no later than today
    Future,  ///< an expiry or issue date: up to kFutureYears ahead, else the century before
};

/// \brief How far ahead an expiry date may lie.
inline constexpr int kFutureYears = 50;

/// \brief YYMMDD digits as a day; nullopt for anything but six digits of a real day.
std::optional<Day> zoneDay(std::string_view yymmdd, Century century, const Day &reference);

/// \brief Eight digits as a day, in the order given: "MMDDCCYY" (the US order) or
/// "CCYYMMDD"; nullopt when they are not a real day in that order.
std::optional<Day> fullDay(std::string_view digits, bool yearFirst);

/// \brief True when every character is a decimal digit (and there is one at least).
bool allDigits(std::string_view text);

}  // namespace rlx::reading
