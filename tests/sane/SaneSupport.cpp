// SaneSupport.cpp: expected frames, PNM parsing, configuration files and program runs.
#include "sane/SaneSupport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "rlx420.h"

namespace rlx::test::sane {

namespace {
// Both faces of one card as packed rows without padding. scanPile first gives each buffer the
// largest face size, then cuts it to the bytes the scan reports.
struct CardFrames {
    std::vector<std::uint8_t> front, back;
};

// A negative end coordinate stands for the frame's edge: edge(-1, 1288) gives 1288, edge(354, 644)
// gives 354. Larger values are not clamped, so a window has to lie inside the frame.
int edge(int value, int limit) {
    return value < 0 ? limit : value;
}

// An unset variable gets a text of its own, so the cache key tells it from one set to nothing.
std::string environmentValue(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "(unset)";
}

/// The whole frames of the pile's first \p cards cards as the session scans them, in-process.
std::vector<CardFrames> scanPile(bool colour, int dpi, int cards) {
    // Whatever fails, the cards scanned so far are returned. The caller sees a shorter pile, and
    // the failure itself is already recorded with the test.
    std::vector<CardFrames> pile;
    if (IO_OpenUnit("sim") != RLX420_OK) {
        ADD_FAILURE() << "the in-process virtual unit did not open";
        return pile;
    }
    for (int n = 0; n < cards; ++n) {
        // The person at the virtual unit takes each ejected card and lays the next within
        // a few exchanges.
        if (const int drawn = IO_CardDraw(5000); drawn != RLX420_OK) {
            ADD_FAILURE() << "card " << n << " not drawn: " << IO_ResultName(drawn);
            break;
        }
        CardFrames frames;
        // The frame's size is known from the result, after the scan, so the buffers go in at full
        // capacity and shrink below.
        frames.front.resize(RLX420_FACE_BYTES_MAX);
        frames.back.resize(RLX420_FACE_BYTES_MAX);
        RLX420ScanRequest request{};
        request.size = sizeof request;
        request.colour = colour ? 1 : 0;
        request.dpi = dpi;
        request.front = frames.front.data();
        request.back = frames.back.data();
        request.capacity = RLX420_FACE_BYTES_MAX;
        RLX420ScanResult result{};
        result.size = sizeof result;
        if (const int scanned = IO_CardScan(&request, &result); scanned != RLX420_OK) {
            ADD_FAILURE() << "card " << n << " not scanned: " << IO_ResultName(scanned);
            break;
        }
        EXPECT_EQ(result.width, dpi == 600 ? 1288 : 644);
        EXPECT_EQ(result.height, dpi == 600 ? 2344 : 1172);
        EXPECT_EQ(result.bytesPerPixel, colour ? 3 : 1);
        // At 600 dpi in colour this is 1288 * 2344 * 3 = 9057216 bytes for each face.
        const std::size_t bytes = static_cast<std::size_t>(result.width) *
                                  static_cast<std::size_t>(result.height) *
                                  static_cast<std::size_t>(result.bytesPerPixel);
        frames.front.resize(bytes);
        frames.back.resize(bytes);
        pile.push_back(std::move(frames));
        // The card has to leave before the next round can draw another.
        EXPECT_EQ(IO_CardEject(), RLX420_OK);
    }
    // Releases the library's one connection, also after a break, so that the backend under test
    // can open a unit afterwards.
    IO_CloseDevice();
    return pile;
}

/// The pile's frames for a mode and resolution, scanned once for each environment.
const std::vector<CardFrames> &referencePile(bool colour, int dpi, int cards) {
    // Held through the scan as well as the lookup, so two callers cannot both open the unit to
    // fill the cache.
    static std::mutex mutex;
    static std::map<std::string, std::vector<CardFrames>> cache;
    // The simulator's settings are part of the key because they decide what the cards look like.
    // Two cards in colour at 600 dpi with nothing else set give "1/600/2/(unset)/(unset)".
    const std::string key = std::to_string(colour) + "/" + std::to_string(dpi) + "/" +
                            environmentValue("RLX420_SIM_CARDS") + "/" +
                            environmentValue("RLX420_SIM_SEED") + "/" +
                            environmentValue("RLX420_SIM_FEED");
    std::lock_guard lock(mutex);
    auto found = cache.find(key);
    // The number of cards is not in the key. A pile too short for this call, including one cut
    // short by a failure, is scanned again from its first card and replaces the old entry.
    if (found == cache.end() || static_cast<int>(found->second.size()) < cards)
        found = cache.insert_or_assign(key, scanPile(colour, dpi, cards)).first;
    return found->second;
}
}  // namespace

int framePixels(const FrameArea &area) {
    return edge(area.x1, area.dpi == 600 ? 1288 : 644) - area.x0;
}
int frameLines(const FrameArea &area) {
    return edge(area.y1, area.dpi == 600 ? 2344 : 1172) - area.y0;
}

// Cuts the window row by row out of the cached whole frame. The result is empty when the pile ends
// before the card asked for.
std::vector<std::uint8_t> expectedFrame(Face face, const FrameArea &area, int card) {
    const auto &pile = referencePile(area.colour, area.dpi, card + 1);
    if (static_cast<int>(pile.size()) <= card) return {};
    const std::vector<std::uint8_t> &whole =
        face == Face::Front ? pile[card].front : pile[card].back;
    const std::size_t bpp = area.colour ? 3 : 1;
    const std::size_t rowBytes = static_cast<std::size_t>(area.dpi == 600 ? 1288 : 644) * bpp;
    std::vector<std::uint8_t> bytes;
    for (int y = area.y0; y < area.y0 + frameLines(area); ++y) {
        // At 300 dpi in colour a row has 644 * 3 = 1932 bytes, so a window from x 118, y 236
        // starts at 1932 * 236 + 3 * 118 = 456306. With x1 at 354, 708 bytes are taken from each
        // row.
        const auto row = whole.begin() + static_cast<std::ptrdiff_t>(rowBytes * y + bpp * area.x0);
        bytes.insert(bytes.end(), row, row + static_cast<std::ptrdiff_t>(bpp * framePixels(area)));
    }
    return bytes;
}

std::optional<Pnm> readPnm(const std::filesystem::path &file) {
    const std::vector<std::uint8_t> data = readAll(file);
    std::size_t at = 0;
    // Gives the next word of the header. It loops because blanks or another comment may follow a
    // comment. At the end of the data it returns an empty string, which fails the magic check or
    // makes stoi throw.
    auto token = [&]() -> std::string {
        for (;;) {
            while (at < data.size() && std::isspace(data[at])) ++at;
            if (at < data.size() && data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
                continue;
            }
            break;
        }
        std::string text;
        while (at < data.size() && !std::isspace(data[at])) text += static_cast<char>(data[at++]);
        return text;
    };
    Pnm pnm;
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return std::nullopt;
    pnm.channels = magic == "P6" ? 3 : 1;
    try {
        pnm.width = std::stoi(token());
        pnm.height = std::stoi(token());
        if (std::stoi(token()) != 255) return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // Skipping one byte and no more matters, since the first pixels may have the value of a blank.
    ++at;  // the single blank after the maximum value
    const std::size_t size = static_cast<std::size_t>(pnm.width) * pnm.height * pnm.channels;
    // When the data stops right after the maximum value, the position is one past the end, so it
    // is compared before the unsigned subtraction could wrap. Missing and surplus bytes are both
    // refused.
    if (data.size() < at || data.size() - at != size) return std::nullopt;
    pnm.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
    return pnm;
}

UnopenableUnits::UnopenableUnits(const std::filesystem::path &dir)
    : missing("unix:" + (dir / "missing.sock").string()),
      refusing("unix:" + (dir / "refusing.sock").string()),
      locked("unix:" + (dir / "locked.sock").string()),
      lockedServer_((dir / "locked.sock").string()) {
    namespace fs = std::filesystem;
    EXPECT_TRUE(lockedServer_.start());
    // The socket file exists once the server has started, so its permissions can be taken away
    // from here on.
    fs::permissions(dir / "locked.sock", fs::perms::none);
    // Bound, so the socket file exists, but never listening: every connect is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / "refusing.sock").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    // Open permissions leave the missing listener as the reason a connect fails.
    fs::permissions(dir / "refusing.sock", fs::perms::all);
    // Others may reach the sockets; only their own permissions decide.
    fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
}

// Existing files are replaced, so a second call for the same directory starts the configuration
// afresh. The text for rlx420.conf is written as given, line ends included.
void writeSaneConfig(const std::filesystem::path &dir, const std::string &backend,
                     const std::string &rlx420Conf) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "dll.conf") << backend << "\n";
    std::ofstream(dir / "rlx420.conf") << rlx420Conf;
}

// Meant for one simple command: in "a | b" the time limit would cover a, and the redirection b.
RunResult run(const std::string &commandLine) {
    return runCommand("timeout 120 " + commandLine + " 2>&1");
}

}  // namespace rlx::test::sane
