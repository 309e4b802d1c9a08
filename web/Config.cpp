// Config.cpp: the configuration file: one setting a line, unknown keys refused so that a typo
// never leaves the service less safe than its owner meant.
#include "web/Config.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace rlx::web {

namespace {
std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool parseSize(const std::string &text, std::size_t &value) {
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value > 0;
}

bool parseBool(const std::string &text, bool &value) {
    if (text == "yes" || text == "true" || text == "on" || text == "1") return value = true, true;
    if (text == "no" || text == "false" || text == "off" || text == "0") return !(value = false);
    return false;
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}
}  // namespace

bool parseListen(const std::string &text, std::string &address, int &port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    }
    const std::string digits = text.substr(colon + 1);
    int value = -1;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || value < 0 || value > 65535)
        return false;
    address = host;
    port = value;
    return true;
}

std::string readConfigFile(const std::string &path, Config &config, bool mustExist) {
    std::ifstream in(path);
    if (!in) {
        if (!mustExist && errno == ENOENT) return {};
        return "cannot read " + path;
    }
    using Setter = std::function<bool(const std::string &)>;
    auto size = [](std::size_t &field) {
        return Setter([&field](const std::string &v) { return parseSize(v, field); });
    };
    auto seconds = [](int &field, std::size_t most) {
        return Setter([&field, most](const std::string &v) {
            std::size_t value = 0;
            if (!parseSize(v, value) || value > most) return false;
            field = static_cast<int>(value);
            return true;
        });
    };
    const std::map<std::string, Setter> setters = {
        {"listen",
         [&](const std::string &v) {
             return parseListen(v, config.listenAddress, config.listenPort);
         }},
        {"unit",
         [&](const std::string &v) {
             config.unit = v;
             return !v.empty();
         }},
        {"allowed_hosts",
         [&](const std::string &v) {
             config.allowedHosts = words(v);
             return true;
         }},
        {"allowed_origins",
         [&](const std::string &v) {
             config.allowedOrigins = words(v);
             for (const std::string &origin : config.allowedOrigins)
                 if (origin == "*" || origin == "null" || origin.find("://") == std::string::npos)
                     return false;
             return true;
         }},
        {"token",
         [&](const std::string &v) {
             config.token = v;
             // It travels in a header and a WebSocket subprotocol: token characters only.
             for (char c : v)
                 if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' &&
                     c != '_' && c != '~')
                     return false;
             return true;
         }},
        {"max_body_bytes", size(config.maxBodyBytes)},
        {"max_header_bytes", size(config.maxHeaderBytes)},
        {"max_headers", size(config.maxHeaders)},
        {"max_connections", size(config.maxConnections)},
        {"max_websocket_message_bytes", size(config.maxWebSocketMessageBytes)},
        {"max_queued_events", size(config.maxQueuedEvents)},
        {"keep_cards", size(config.keepCards)},
        {"auto_scan", [&](const std::string &v) { return parseBool(v, config.autoScan); }},
        {"read", [&](const std::string &v) { return parseBool(v, config.autoRead); }},
        {"chip", [&](const std::string &v) { return parseBool(v, config.autoChip); }},
        {"idle_timeout", seconds(config.idleTimeoutSeconds, 3600)},
        {"card_lifetime", seconds(config.cardLifetimeSeconds, 24 * 3600)},
        {"clear_after", seconds(config.clearAfterSeconds, 24 * 3600)},
        {"tls_cert",
         [&](const std::string &v) {
             config.tlsCertificate = v;
             return !v.empty();
         }},
        {"tls_key",
         [&](const std::string &v) {
             config.tlsKey = v;
             return !v.empty();
         }},
    };
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = trimmed(line);
        if (line.empty()) continue;
        const auto equals = line.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (equals == std::string::npos) return where + "not a 'key = value' line";
        const std::string key = trimmed(line.substr(0, equals));
        const auto setter = setters.find(key);
        if (setter == setters.end()) return where + "unknown setting '" + key + "'";
        if (!setter->second(trimmed(line.substr(equals + 1))))
            return where + "the value of " + key + " cannot be used";
    }
    return {};
}

}  // namespace rlx::web
