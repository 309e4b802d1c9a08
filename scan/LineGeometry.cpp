// LineGeometry.cpp: line format and gray gain table by image mode.
#include "scan/LineGeometry.h"

#include <utility>

#include "scan/ScanModeBlock.h"

namespace rlx {

namespace {
/// Gray image modes that are corrected, and the gain table each uses; any other gray mode
/// passes its bytes uncorrected.
constexpr std::pair<std::uint32_t, int> kGrayGainTables[] = {
    {1, 2}, {2, 1}, {4, 0}, {7, 3}, {8, 3}};
constexpr int kUncorrected = -1;
}  // namespace

LineFormat lineFormatFor(std::uint32_t imageMode) {
    if (imageMode == kImageModeColour)
        return {true, kColourLineBytes, kColourLineBytes / 2, kUncorrected};
    int table = kUncorrected;
    for (const auto &[mode, gainTable] : kGrayGainTables)
        if (mode == imageMode) table = gainTable;
    return {false, kGrayLineBytes, kGrayLineBytes / 2, table};
}

}  // namespace rlx
