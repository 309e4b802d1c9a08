// Config.h: what rlx420.conf says: extra units to list and the card wait.
#pragma once

#include <string>
#include <vector>

namespace rlx::sane {

struct Config {
    bool virtualUnit = false;            ///< "sim": list the built-in virtual unit
    std::vector<std::string> linkUnits;  ///< "unix:PATH" lines, as written
    int cardWaitSeconds = 10;            ///< how long sane_start waits for a card to be put in
};

/// \brief Parses the text of a configuration file; lines it does not understand are reported
/// through the debug output and skipped.
Config parseConfig(const std::string &text);

/// \brief Reads rlx420.conf from the SANE configuration directories: those of SANE_CONFIG_DIR
/// (colon-separated; a trailing colon adds the default ones), else the default ones: the
/// installation's sane.d and the system SANE's /etc/sane.d.
/// A missing file gives the defaults.
Config loadConfig();

}  // namespace rlx::sane
