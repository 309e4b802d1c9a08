// Dates.cpp: a card's dates made whole: the century of a two-digit year, and ISO 8601 text.
#include "reading/Dates.h"

#include <chrono>
#include <cstdio>

namespace rlx::reading {

Day today() {
    const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{now};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

bool isRealDay(const Day &day) {
    if (day.year < 1 || day.month < 1 || day.month > 12 || day.day < 1) return false;
    const std::chrono::year_month_day ymd{std::chrono::year{day.year},
                                          std::chrono::month{static_cast<unsigned>(day.month)},
                                          std::chrono::day{static_cast<unsigned>(day.day)}};
    return ymd.ok();
}

std::string isoDay(const Day &day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

namespace {

int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

bool laterThan(const Day &a, const Day &b) {
    if (a.year != b.year) return a.year > b.year;
    if (a.month != b.month) return a.month > b.month;
    return a.day > b.day;
}

}  // namespace

std::optional<Day> zoneDay(std::string_view yymmdd, Century century, const Day &reference) {
    if (yymmdd.size() != 6 || !allDigits(yymmdd)) return std::nullopt;
    const int yy = number(yymmdd.substr(0, 2));
    Day day{0, number(yymmdd.substr(2, 2)), number(yymmdd.substr(4, 2))};
    const int centuryStart = reference.year / 100 * 100;
    day.year = centuryStart + yy;
    if (century == Century::Past) {
        if (laterThan(day, reference)) day.year -= 100;
    } else if (day.year > reference.year + kFutureYears) {
        day.year -= 100;
    } else if (day.year + 100 <= reference.year + kFutureYears && day.year < reference.year - 50) {
        day.year += 100;
    }
    if (!isRealDay(day)) return std::nullopt;
    return day;
}

std::optional<Day> fullDay(std::string_view digits, bool yearFirst) {
    if (digits.size() != 8 || !allDigits(digits)) return std::nullopt;
    Day day;
    if (yearFirst)
        day = {number(digits.substr(0, 4)), number(digits.substr(4, 2)),
               number(digits.substr(6, 2))};
    else
        day = {number(digits.substr(4, 4)), number(digits.substr(0, 2)),
               number(digits.substr(2, 2))};
    if (!isRealDay(day)) return std::nullopt;
    return day;
}

}  // namespace rlx::reading
