// SaneSupport.h: shared pieces of the SANE backend tests: configuration directories, the
// frames the library's session gives for the virtual unit's cards, PNM images and the programs
// the tests start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/UnitServer.h"
#include "support/Fixtures.h"

namespace rlx::test::sane {

enum class Face { Front, Back };

/// What a frame should hold: mode, resolution and the window in output pixels.
struct FrameArea {
    bool colour = true;
    int dpi = 600;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  ///< -1: to the frame's edge at dpi
};

/// \brief The frame a scan of the face of card \p card (0 the first) of the virtual unit's pile
/// should give: the whole frame the library's card session delivers for that card (scanned
/// in-process, with the virtual unit's environment as it is now set), cut to the window.
/// Opens the library's one connection for that: call it while the backend holds none.
std::vector<std::uint8_t> expectedFrame(Face face, const FrameArea &area, int card = 0);
/// The frame's size: 1288 x 2344 at 600 dpi, 644 x 1172 at 300, cut to the window.
int framePixels(const FrameArea &area);
int frameLines(const FrameArea &area);

struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
};
/// \brief Parses a binary PGM or PPM (P5/P6, maxval 255); nullopt when it is not one.
std::optional<Pnm> readPnm(const std::filesystem::path &file);

/// \brief Units in \p dir that cannot be opened, each for its own reason: a socket path with
/// nothing there, a socket open to all where nobody accepts, and a served unit whose socket
/// nobody may write to (root aside). Their names are as the library takes them ("unix:PATH").
class UnopenableUnits {
public:
    explicit UnopenableUnits(const std::filesystem::path &dir);
    /// The rlx420.conf lines that list the three.
    std::string configLines() const { return missing + "\n" + refusing + "\n" + locked + "\n"; }

    std::string missing, refusing, locked;

private:
    sim::UnitServer lockedServer_;
};

/// \brief A SANE configuration directory whose dll.conf lists \p backend only.
void writeSaneConfig(const std::filesystem::path &dir, const std::string &backend,
                     const std::string &rlx420Conf);

/// \brief Runs a shell command line, bounded by `timeout`, and collects standard output and
/// standard error.
RunResult run(const std::string &commandLine);

}  // namespace rlx::test::sane
