// Config.h: rlx420d's settings, from its configuration file and its command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rlx::web {

/// \brief Everything the service can be told. The defaults are the safe ones: loopback only,
/// no cross-origin page, no card kept longer than the last few.
struct Config {
    std::string listenAddress = "127.0.0.1";
    int listenPort = 4200;
    /// The unit's name as IO_OpenUnit() takes it; empty: RLX420_UNIT's, else the first USB unit.
    std::string unit;
    /// Host header values accepted besides the service's own loopback names and listen address.
    std::vector<std::string> allowedHosts;
    /// Origins (scheme://host[:port]) whose pages may call the API besides the service's own.
    std::vector<std::string> allowedOrigins;
    /// When not empty, every API request carries it as "Authorization: Bearer TOKEN".
    std::string token;
    std::size_t maxBodyBytes = 16 * 1024;
    std::size_t maxHeaderBytes = 8 * 1024;
    std::size_t maxHeaders = 64;
    std::size_t maxConnections = 256;
    std::size_t maxWebSocketMessageBytes = 4 * 1024;
    /// Messages an event subscriber may fall behind by before it is dropped.
    std::size_t maxQueuedEvents = 1024;
    /// Cards whose faces and result are held in memory (never on disk).
    std::size_t keepCards = 3;
    /// Seconds a card is held at most, however few came after it.
    int cardLifetimeSeconds = 180;
    /// Seconds the kiosk page shows a card before it clears it, if the card is not taken first.
    int clearAfterSeconds = 60;
    /// Scan every card laid at the slot without being asked.
    bool autoScan = false;
    /// The automatic mode reads each card's data (zone, codes, stripe), card numbers masked.
    bool autoRead = true;
    /// The automatic mode reads the identity card in the contactless reader's field too.
    bool autoChip = true;
    int idleTimeoutSeconds = 30;
    /// With both set (PEM files), the service speaks HTTPS and WSS only.
    std::string tlsCertificate;
    std::string tlsKey;
};

/// \brief Reads `key = value` lines from \p path into \p config ('#' starts a comment).
/// \return an empty string, or what is wrong, with the line's number (never its value, which
/// may be the token).
std::string readConfigFile(const std::string &path, Config &config, bool mustExist);

/// \brief Splits "ADDR:PORT" ("[::1]:PORT" for IPv6). \return false when it is not one.
bool parseListen(const std::string &text, std::string &address, int &port);

}  // namespace rlx::web
