// Config.cpp: finding and parsing rlx420.conf.
#include "sane/Config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/Numbers.h"
#include "sane/Debug.h"

#ifndef RLX420_SANE_CONFIG_DIR
#define RLX420_SANE_CONFIG_DIR "/etc/sane.d"
#endif
#ifndef RLX420_SANE_SYSTEM_CONFIG_DIR
#define RLX420_SANE_SYSTEM_CONFIG_DIR "/etc/sane.d"
#endif

namespace rlx::sane {

namespace {
constexpr const char *kFileName = "rlx420.conf";
constexpr int kMaxCardWaitSeconds = 3600;

// Carriage returns count as blanks, so a file with CRLF line ends parses the same. Text of blanks
// alone comes back empty.
std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Returns false for a line it does not understand, leaving config untouched so the caller can
// report it.
bool parseLine(const std::string &line, Config &config) {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    // The line arrives trimmed, so reading its only word runs into the end of the stream. For "sim
    // x" the read stops at the blank, eof() is false, and the line ends up rejected.
    if (keyword == "sim" && words.eof()) {
        config.virtualUnit = true;
        return true;
    }
    // The size check rejects a bare "unix:" with no path.
    if (keyword.rfind("unix:", 0) == 0 && keyword.size() > 5) {
        // A socket path may hold blanks: the rest of the line is the path.
        config.linkUnits.push_back(line);
        return true;
    }
    std::string first, second;
    words >> first >> second;
    if (keyword == "usb") {
        // USB units are the ones the library itself would open (its ID and endpoint layout).
        debug(kDebugWarning, "%s: usb lines are no longer read; the library finds its units",
              kFileName);
        return true;
    }
    // A missing word leaves its string empty, so second.empty() means nothing follows the number.
    // "card-wait 30" sets 30 and 0 is accepted; "card-wait 30 s" and "card-wait 3601" are rejected
    // and the earlier value stays.
    if (const auto seconds = parseNumber<int>(first); keyword == "card-wait" && second.empty() &&
                                                      seconds && *seconds >= 0 &&
                                                      *seconds <= kMaxCardWaitSeconds) {
        config.cardWaitSeconds = *seconds;
        return true;
    }
    return false;
}

std::vector<std::string> defaultDirectories() {
    std::vector<std::string> dirs = {RLX420_SANE_CONFIG_DIR};
    // When both macros name the same directory, it is searched only once.
    if (dirs.front() != RLX420_SANE_SYSTEM_CONFIG_DIR)
        dirs.emplace_back(RLX420_SANE_SYSTEM_CONFIG_DIR);
    return dirs;
}

std::vector<std::string> configDirectories() {
    const char *env = std::getenv("SANE_CONFIG_DIR");
    if (env == nullptr || env[0] == '\0') return defaultDirectories();
    std::vector<std::string> dirs;
    std::string list = env;
    std::size_t start = 0;
    // Empty entries are skipped: "/a::/b:" yields /a and /b, and the check after the loop then
    // appends the defaults.
    while (start <= list.size()) {
        const std::size_t colon = list.find(':', start);
        const std::size_t end = colon == std::string::npos ? list.size() : colon;
        if (end > start) dirs.push_back(list.substr(start, end - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (list.back() == ':')
        for (std::string &dir : defaultDirectories()) dirs.push_back(std::move(dir));
    return dirs;
}
}  // namespace

Config parseConfig(const std::string &text) {
    Config config;
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        ++number;
        // A # starts a comment anywhere in the line, even inside a socket path.
        std::string line = trimmed(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        if (!parseLine(line, config))
            debug(kDebugWarning, "%s line %d not understood, skipped: %s", kFileName, number,
                  line.c_str());
    }
    return config;
}

Config loadConfig() {
    for (const std::string &dir : configDirectories()) {
        const std::string path = dir + "/" + kFileName;
        std::ifstream file(path);
        // The first file that opens is the only one read; files in later directories are not
        // merged in, even if this one is empty.
        if (!file) continue;
        std::ostringstream text;
        text << file.rdbuf();
        debug(kDebugInfo, "configuration from %s", path.c_str());
        return parseConfig(text.str());
    }
    debug(kDebugInfo, "no %s found; defaults apply", kFileName);
    return {};
}

}  // namespace rlx::sane
