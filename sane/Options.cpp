// Options.cpp: option descriptors and value checks.
#include "sane/Options.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rlx::sane {

namespace {
// Frontends pick duplex by matching these exact strings.
constexpr SANE_String_Const kSourceFront = "ADF Front";
constexpr SANE_String_Const kSourceBack = "ADF Back";
constexpr SANE_String_Const kSourceDuplex = "ADF Duplex";
SANE_String_Const kSources[] = {kSourceFront, kSourceBack, kSourceDuplex, nullptr};
SANE_String_Const kModes[] = {SANE_VALUE_SCAN_MODE_COLOR, SANE_VALUE_SCAN_MODE_GRAY, nullptr};
const SANE_Word kResolutions[] = {2, 300, 600};
const SANE_Range kAcross = {0, SANE_FIX(kCardWidthMm), 0};
const SANE_Range kAlong = {0, SANE_FIX(kCardLengthMm), 0};

SANE_Int longest(SANE_String_Const const *list) {
    std::size_t size = 0;
    for (; *list != nullptr; ++list) size = std::max(size, std::strlen(*list) + 1);
    return static_cast<SANE_Int>(size);
}

SANE_Option_Descriptor group(SANE_String_Const name, SANE_String_Const title) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = "";
    d.type = SANE_TYPE_GROUP;
    d.cap = 0;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

SANE_Option_Descriptor stringList(SANE_String_Const name, SANE_String_Const title,
                                  SANE_String_Const desc, SANE_String_Const *list) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = SANE_TYPE_STRING;
    d.size = longest(list);
    d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d.constraint.string_list = list;
    return d;
}

SANE_Option_Descriptor edge(SANE_String_Const name, SANE_String_Const title, SANE_String_Const desc,
                            const SANE_Range *range) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = SANE_TYPE_FIXED;
    d.unit = SANE_UNIT_MM;
    d.size = sizeof(SANE_Word);
    d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    d.constraint_type = SANE_CONSTRAINT_RANGE;
    d.constraint.range = range;
    return d;
}

SANE_Option_Descriptor sensor(SANE_String_Const name, SANE_String_Const title,
                              SANE_String_Const desc) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = SANE_TYPE_BOOL;
    d.size = sizeof(SANE_Word);
    // Read-only hardware state, for button daemons that poll it.
    d.cap = SANE_CAP_SOFT_DETECT | SANE_CAP_HARD_SELECT | SANE_CAP_ADVANCED;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

int indexIn(SANE_String_Const const *list, const char *value) {
    for (int i = 0; list[i] != nullptr; ++i)
        if (std::strcmp(list[i], value) == 0) return i;
    return -1;
}
}  // namespace

Options::Options() : area_{0, 0, kAcross.max, kAlong.max} {
    SANE_Option_Descriptor count{};
    count.name = SANE_NAME_NUM_OPTIONS;
    count.title = SANE_TITLE_NUM_OPTIONS;
    count.desc = SANE_DESC_NUM_OPTIONS;
    count.type = SANE_TYPE_INT;
    count.size = sizeof(SANE_Word);
    count.cap = SANE_CAP_SOFT_DETECT;
    descriptors_[kOptCount] = count;

    descriptors_[kOptStandardGroup] = group(SANE_NAME_STANDARD, SANE_TITLE_STANDARD);
    descriptors_[kOptMode] =
        stringList(SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE, kModes);
    SANE_Option_Descriptor resolution{};
    resolution.name = SANE_NAME_SCAN_RESOLUTION;
    resolution.title = SANE_TITLE_SCAN_RESOLUTION;
    resolution.desc = SANE_DESC_SCAN_RESOLUTION;
    resolution.type = SANE_TYPE_INT;
    resolution.unit = SANE_UNIT_DPI;
    resolution.size = sizeof(SANE_Word);
    resolution.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    resolution.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    resolution.constraint.word_list = kResolutions;
    descriptors_[kOptResolution] = resolution;
    descriptors_[kOptSource] =
        stringList(SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE,
                   "Which faces of the card are scanned: the front, the back, or both (the back "
                   "as the next frame)",
                   kSources);

    descriptors_[kOptGeometryGroup] = group(SANE_NAME_GEOMETRY, SANE_TITLE_GEOMETRY);
    descriptors_[kOptTopLeftX] =
        edge(SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, &kAcross);
    descriptors_[kOptTopLeftY] =
        edge(SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, &kAlong);
    descriptors_[kOptBottomRightX] =
        edge(SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, &kAcross);
    descriptors_[kOptBottomRightY] =
        edge(SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, &kAlong);

    descriptors_[kOptSensorsGroup] = group(SANE_NAME_SENSORS, SANE_TITLE_SENSORS);
    descriptors_[kOptCardAtSlot] =
        sensor(SANE_NAME_PAGE_LOADED, SANE_TITLE_PAGE_LOADED, "A card waits at the slot");
    descriptors_[kOptCardInside] =
        sensor("top-edge", "Card inside", "A card is inside the unit, in the imaging path");
}

SANE_Status Options::get(int index, void *value) const {
    auto *word = static_cast<SANE_Word *>(value);
    switch (index) {
        case kOptCount:
            *word = kOptionCount;
            return SANE_STATUS_GOOD;
        case kOptMode:
            std::strcpy(static_cast<char *>(value),
                        kModes[settings_.mode == ColourMode::Colour ? 0 : 1]);
            return SANE_STATUS_GOOD;
        case kOptResolution:
            *word = settings_.dpi;
            return SANE_STATUS_GOOD;
        case kOptSource:
            std::strcpy(static_cast<char *>(value), kSources[static_cast<int>(settings_.source)]);
            return SANE_STATUS_GOOD;
        case kOptTopLeftX:
        case kOptTopLeftY:
        case kOptBottomRightX:
        case kOptBottomRightY:
            *word = area_[index - kOptTopLeftX];
            return SANE_STATUS_GOOD;
        default:
            return SANE_STATUS_INVAL;
    }
}

SANE_Status Options::set(int index, const void *value, SANE_Int *info) {
    SANE_Int flags = SANE_INFO_RELOAD_PARAMS;
    // String values may be shorter than a word, so a word is read only for word options.
    auto word = [value] { return *static_cast<const SANE_Word *>(value); };
    switch (index) {
        case kOptMode: {
            const int i = indexIn(kModes, static_cast<const char *>(value));
            if (i < 0) return SANE_STATUS_INVAL;
            settings_.mode = i == 0 ? ColourMode::Colour : ColourMode::Gray;
            break;
        }
        case kOptSource: {
            const int i = indexIn(kSources, static_cast<const char *>(value));
            if (i < 0) return SANE_STATUS_INVAL;
            settings_.source = static_cast<Source>(i);
            break;
        }
        case kOptResolution: {
            const SANE_Word dpi = word();
            const int nearest = std::llabs(dpi - 300LL) < std::llabs(dpi - 600LL) ? 300 : 600;
            if (nearest != dpi) flags |= SANE_INFO_INEXACT;
            settings_.dpi = nearest;
            break;
        }
        case kOptTopLeftX:
        case kOptTopLeftY:
        case kOptBottomRightX:
        case kOptBottomRightY: {
            const SANE_Range *range = descriptors_[index].constraint.range;
            const SANE_Word mm = word();
            const SANE_Word clipped = std::clamp(mm, range->min, range->max);
            if (clipped != mm) flags |= SANE_INFO_INEXACT;
            area_[index - kOptTopLeftX] = clipped;
            settings_.leftMm = SANE_UNFIX(area_[0]);
            settings_.topMm = SANE_UNFIX(area_[1]);
            settings_.rightMm = SANE_UNFIX(area_[2]);
            settings_.bottomMm = SANE_UNFIX(area_[3]);
            break;
        }
        default:
            return SANE_STATUS_INVAL;
    }
    if (info != nullptr) *info = flags;
    return SANE_STATUS_GOOD;
}

}  // namespace rlx::sane
