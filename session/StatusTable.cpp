// StatusTable.cpp: reading the status table's configuration and naming raw status values.
#include "session/StatusTable.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "core/Numbers.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace rlx::session {

namespace {
// A configuration file is a few lines; anything longer is not one.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;

using Field = std::uint32_t StatusTable::*;
// Maps each configuration key to the table member it sets, through pointers to members, so one
// loop can serve every key. A new field becomes configurable only once it has a row here; keys
// without a row are logged and skipped.
constexpr std::pair<std::string_view, Field> kKeys[] = {
    {"card.none", &StatusTable::cardNone},
    {"card.at-slot", &StatusTable::cardAtSlot},
    {"card.inside", &StatusTable::cardInside},
    {"card.kept", &StatusTable::cardKept},
    {"device.cleaning", &StatusTable::deviceCleaning},
    {"device.motor", &StatusTable::deviceMotor},
    {"device.drawing", &StatusTable::deviceDrawing},
    {"device.programming", &StatusTable::deviceProgramming},
    {"sensor.slot", &StatusTable::sensorSlot},
    {"sensor.path", &StatusTable::sensorPath},
    {"sensor.bin-full", &StatusTable::sensorBinFull},
};

// Returns a view into the caller's text, so it must not outlive it. Text made only of blanks gives
// an empty view. The carriage return is in the set so that files with CRLF line ends read the
// same.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

/// Decimal, or hexadecimal after "0x".
std::optional<std::uint32_t> number(std::string_view text) {
    return parseNumber<std::uint32_t>(text, {.base = 10, .hexPrefix = true});
}

void applyEntry(StatusTable &table, std::string_view entry, std::string_view origin) {
    const auto equals = entry.find('=');
    const std::string_view key = trimmed(entry.substr(0, equals));
    const auto value =
        equals == std::string_view::npos ? std::nullopt : number(trimmed(entry.substr(equals + 1)));
    for (const auto &[name, field] : kKeys) {
        if (name != key) continue;
        if (value) {
            table.*field = *value;
            return;
        }
        break;
    }
    // Reached for an unknown key, a missing equals sign or an unreadable number; the table is
    // unchanged in all three cases. The views are not null-terminated, hence the explicit lengths.
    log::warning(log::Category::Api, "%.*s: status table entry '%.*s' skipped (key = number)",
                 static_cast<int>(origin.size()), origin.data(), static_cast<int>(entry.size()),
                 entry.data());
}

void applyFile(StatusTable &table, const std::filesystem::path &file) {
    // Both files are optional, so an unreadable one leaves the table as it was without a warning.
    if (!platform::isReadable(file)) return;
    const auto bytes = platform::readFile(file, kMaxConfigBytes);
    if (!bytes) return;
    table.apply(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()),
                file.string());
}
}  // namespace

void StatusTable::apply(std::string_view entries, std::string_view origin) {
    while (!entries.empty()) {
        const auto end = entries.find_first_of("\n;,");
        std::string_view entry = entries.substr(0, end);
        // The last entry has no separator after it. Adding 1 to npos would wrap to 0, remove
        // nothing and loop forever, so that case consumes the whole rest instead.
        entries.remove_prefix(end == std::string_view::npos ? entries.size() : end + 1);
        if (const auto hash = entry.find('#'); hash != std::string_view::npos)
            entry = entry.substr(0, hash);
        entry = trimmed(entry);
        if (!entry.empty()) applyEntry(*this, entry, origin);
    }
}

RLX420UnitState StatusTable::name(std::uint32_t device, std::uint32_t sensor,
                                  std::uint32_t card) const {
    RLX420UnitState state{};
    state.device = device;
    state.sensor = sensor;
    state.card = card;
    // Compared in this order so that a table mapping two places to one value stays predictable.
    state.place = card == cardInside   ? RLX420_PLACE_INSIDE
                  : card == cardAtSlot ? RLX420_PLACE_AT_SLOT
                  : card == cardNone   ? RLX420_PLACE_NONE
                  : card == cardKept   ? RLX420_PLACE_KEPT
                                       : RLX420_PLACE_UNKNOWN;
    // The masks come from the table, not from constants, so configured values take effect here. A
    // mask may hold several bits, and one of them being set is enough; a mask of 0 never matches.
    const std::pair<std::uint32_t, int> busyBits[] = {
        {deviceCleaning, RLX420_BUSY_CLEANING},
        {deviceMotor, RLX420_BUSY_MOTOR},
        {deviceDrawing, RLX420_BUSY_DRAWING},
        {deviceProgramming, RLX420_BUSY_PROGRAMMING},
    };
    std::uint32_t named = 0;
    for (const auto &[bits, busy] : busyBits) {
        if ((device & bits) != 0) state.busy |= busy;
        named |= bits;
    }
    // Bits outside all four masks still count as busy. With masks 1, 2, 4 and 8, a device value of
    // 0x12 reports the meaning of mask 2 plus OTHER for 0x10.
    if ((device & ~named) != 0) state.busy |= RLX420_BUSY_OTHER;
    state.cardAtSlot = (sensor & sensorSlot) != 0;
    state.cardInPath = (sensor & sensorPath) != 0;
    state.binFull = (sensor & sensorBinFull) != 0;
    return state;
}

StatusTable configuredStatusTable() {
    StatusTable table;
    for (const auto &file : platform::settingsFiles("status.conf")) applyFile(table, file);
    if (const char *entries = std::getenv("RLX420_STATUS")) table.apply(entries, "RLX420_STATUS");
    return table;
}

}  // namespace rlx::session
