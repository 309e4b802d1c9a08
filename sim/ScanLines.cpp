// ScanLines.cpp: the raw two-sided lines the virtual unit's sensors produce for what it scans.
#include "sim/ScanLines.h"

#include <array>

#include "scan/LineGeometry.h"
#include "sim/CardFaces.h"
#include "sim/SensorModel.h"

namespace rlx::sim {

namespace {
/// Where one line position looks: which face, which column, which component.
struct PositionView {
    bool down;
    int column;
};

PositionView viewOf(std::size_t position) {
    const bool down = (position & 2) != 0;
    const int pixel = static_cast<int>(2 * (position / 4) + (position & 1));
    // The down sensor looks at the back from below: its first pixel is the viewer's right.
    return {down, down ? kCardWidth - 1 - pixel : pixel};
}

/// Component (0 B, 1 G, 2 R) plane \p plane of a side carries.
int componentOf(std::size_t plane, bool down) {
    return static_cast<int>(down ? 2 - plane : plane);
}

/// Uniform subjects have no faces; the card has its two.
struct Subject {
    const Canvas *front = nullptr;
    const Canvas *back = nullptr;
    std::uint8_t level = 0;

    std::uint8_t component(const PositionView &view, int line, int component) const {
        const Canvas *face = view.down ? back : front;
        if (face == nullptr) return level;
        return face->row(line)[3 * view.column + component];
    }
    std::uint8_t gray(const PositionView &view, int line) const {
        const Canvas *face = view.down ? back : front;
        if (face == nullptr) return level;
        const std::uint8_t *p = face->row(line) + 3 * view.column;
        return luminance({p[0], p[1], p[2]});
    }
};

Subject subjectOf(ScanTarget target, const CardFaces *card) {
    switch (target) {
        case ScanTarget::White:
            return {nullptr, nullptr, kWhiteTargetLevel};
        case ScanTarget::Dark:
            return {nullptr, nullptr, 0};
        case ScanTarget::Card:
            break;
    }
    if (card == nullptr) card = &builtInCard();
    return {&card->front, &card->back, 0};
}

/// Gain table whose response a gray mode's values carry; uncorrected modes read like mode 7.
int grayTableOf(std::uint32_t imageMode) {
    const int table = lineFormatFor(imageMode).grayGainTable;
    return table >= 0 ? table : 3;
}
}  // namespace

std::size_t scanLineBytes(std::uint32_t imageMode) {
    return lineFormatFor(imageMode).lineBytes;
}

std::vector<std::uint8_t> scanLines(ScanTarget target, std::uint32_t imageMode,
                                    const CardFaces *card) {
    const SensorModel &sensor = SensorModel::instance();
    const Subject subject = subjectOf(target, card);
    const LineFormat format = lineFormatFor(imageMode);
    std::array<PositionView, kLinePositions> views;
    for (std::size_t i = 0; i < kLinePositions; ++i) views[i] = viewOf(i);

    std::vector<std::uint8_t> lines(format.lineBytes * kCardLines);
    std::uint8_t *out = lines.data();
    const int grayTable = grayTableOf(imageMode);
    for (int y = 0; y < kCardLines; ++y) {
        if (format.colour) {
            for (std::size_t plane = 0; plane < kColourPlanes; ++plane) {
                const int table = kPlaneGainTable[plane];
                for (std::size_t i = 0; i < kLinePositions; ++i) {
                    const int component = componentOf(plane, views[i].down);
                    *out++ = sensor.raw(table, i, subject.component(views[i], y, component));
                }
            }
        } else {
            for (std::size_t i = 0; i < kLinePositions; ++i)
                *out++ = sensor.raw(grayTable, i, subject.gray(views[i], y));
        }
    }
    return lines;
}

}  // namespace rlx::sim
