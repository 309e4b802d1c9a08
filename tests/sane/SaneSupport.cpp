// SaneSupport.cpp: expected frames, PNM parsing, configuration files and program runs.
#include "sane/SaneSupport.h"

#include <cstdio>
#include <fstream>

#include "sim/CardFaces.h"

namespace rlx::test::sane {

namespace {
constexpr int kReplacedPixel = 661;

int edge(int value, int limit) {
    return value < 0 ? limit : value;
}

/// One pixel of the face as the library delivers it at 600 dpi, in R, G, B order.
sim::Bgr cardPixel(Face face, int x, int y) {
    const auto &card = sim::builtInCard();
    const sim::Canvas &canvas = face == Face::Front ? card.front : card.back;
    if (face != Face::Front || x != kReplacedPixel) return canvas.at(x, y);
    const sim::Bgr a = canvas.at(x - 2, y), b = canvas.at(x - 1, y), c = canvas.at(x + 1, y),
                   d = canvas.at(x + 2, y);
    auto mean = [](int p, int q, int r, int s) {
        return static_cast<std::uint8_t>((p + q + r + s) / 4);
    };
    return {mean(a.b, b.b, c.b, d.b), mean(a.g, b.g, c.g, d.g), mean(a.r, b.r, c.r, d.r)};
}
}  // namespace

int framePixels(const FrameArea &area) {
    return edge(area.x1, sim::kCardWidth * area.dpi / 600) - area.x0;
}
int frameLines(const FrameArea &area) {
    return edge(area.y1, sim::kCardLines * area.dpi / 600) - area.y0;
}

std::vector<std::uint8_t> expectedFrame(Face face, const FrameArea &area) {
    const int scale = 600 / area.dpi;
    std::vector<std::uint8_t> bytes;
    for (int y = area.y0; y < area.y0 + frameLines(area); ++y) {
        for (int x = area.x0; x < area.x0 + framePixels(area); ++x) {
            const sim::Bgr p = cardPixel(face, x * scale, y * scale);
            if (area.colour) {
                bytes.insert(bytes.end(), {p.r, p.g, p.b});
            } else {
                // Gray lines have no replaced pixel: the face's own luminance throughout.
                const auto &card = sim::builtInCard();
                const sim::Canvas &canvas = face == Face::Front ? card.front : card.back;
                bytes.push_back(sim::luminance(canvas.at(x * scale, y * scale)));
            }
        }
    }
    return bytes;
}

std::optional<Pnm> readPnm(const std::filesystem::path &file) {
    const std::vector<std::uint8_t> data = readAll(file);
    std::size_t at = 0;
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
    ++at;  // the single blank after the maximum value
    const std::size_t size = static_cast<std::size_t>(pnm.width) * pnm.height * pnm.channels;
    if (data.size() < at || data.size() - at != size) return std::nullopt;
    pnm.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
    return pnm;
}

void writeSaneConfig(const std::filesystem::path &dir, const std::string &backend,
                     const std::string &rlx420Conf) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "dll.conf") << backend << "\n";
    std::ofstream(dir / "rlx420.conf") << rlx420Conf;
}

RunResult run(const std::string &commandLine) {
    return runCommand("timeout 120 " + commandLine + " 2>&1");
}

}  // namespace rlx::test::sane
