// Options.cpp: option descriptors and value checks.
#include "sane/Options.h"

#include <sane/saneopts.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rlx::sane {

namespace {
// Frontends pick duplex by matching these exact strings.
constexpr SANE_String_Const kSourceFront = "ADF Front";
constexpr SANE_String_Const kSourceBack = "ADF Back";
constexpr SANE_String_Const kSourceDuplex = "ADF Duplex";
// get() indexes this list with the numeric value of Source, and set() casts the matched index
// back, so the entries must stay in the enum's order. The closing null is what stops the loops in
// longest() and matchIn().
SANE_String_Const kSources[] = {kSourceFront, kSourceBack, kSourceDuplex, nullptr};
// Colour has to stay at index 0: get() and set() both treat 0 as colour and the other entry as
// gray.
SANE_String_Const kModes[] = {SANE_VALUE_SCAN_MODE_COLOR, SANE_VALUE_SCAN_MODE_GRAY, nullptr};
// A SANE word list starts with its own length, so the 2 is a count and the choices are 300 and
// 600. set() has the same two numbers written into its rounding, so a further resolution needs a
// change there too.
const SANE_Word kResolutions[] = {2, 300, 600};
// The fields are minimum, maximum and step; a step of 0 allows any value in between.
const SANE_Range kAcross = {0, SANE_FIX(kCardWidthMm), 0};
const SANE_Range kAlong = {0, SANE_FIX(kCardLengthMm), 0};

// The size counts the terminating null: for kSources the longest entry is "ADF Duplex", 10
// characters, which gives 11.
SANE_Int longest(SANE_String_Const const *list) {
    std::size_t size = 0;
    for (; *list != nullptr; ++list) size = std::max(size, std::strlen(*list) + 1);
    return static_cast<SANE_Int>(size);
}

constexpr SANE_Int kSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
// Read-only hardware state, for button daemons that poll it.
constexpr SANE_Int kSensor = SANE_CAP_SOFT_DETECT | SANE_CAP_HARD_SELECT | SANE_CAP_ADVANCED;

SANE_Option_Descriptor describe(SANE_String_Const name, SANE_String_Const title,
                                SANE_String_Const desc, SANE_Value_Type type, SANE_Int cap,
                                SANE_Unit unit = SANE_UNIT_NONE) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = type;
    d.unit = unit;
    // One word suits the numeric and boolean options; stringList() replaces it with the length its
    // entries need.
    d.size = type == SANE_TYPE_GROUP ? 0 : static_cast<SANE_Int>(sizeof(SANE_Word));
    d.cap = cap;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

SANE_Option_Descriptor stringList(SANE_String_Const name, SANE_String_Const title,
                                  SANE_String_Const desc, SANE_String_Const *list) {
    SANE_Option_Descriptor d = describe(name, title, desc, SANE_TYPE_STRING, kSettable);
    // get() and takeString() copy entries without a bound of their own, so the value buffer has to
    // be at least this size.
    d.size = longest(list);
    d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    // Only the pointer is kept, so the list must outlive the descriptor, as the static arrays
    // above do.
    d.constraint.string_list = list;
    return d;
}

SANE_Option_Descriptor edge(SANE_String_Const name, SANE_String_Const title, SANE_String_Const desc,
                            const SANE_Range *range) {
    SANE_Option_Descriptor d =
        describe(name, title, desc, SANE_TYPE_FIXED, kSettable, SANE_UNIT_MM);
    d.constraint_type = SANE_CONSTRAINT_RANGE;
    d.constraint.range = range;
    return d;
}

/// The entry of \p list that \p value names: equal to it, or the only one it is a prefix of,
/// without regard to case (as sanei_constrain_value matches); -1 when none or several do.
int matchIn(SANE_String_Const const *list, const char *value, std::size_t size) {
    // The length is capped at the option's size, so a value with no terminator is not read beyond
    // it.
    const std::size_t length = strnlen(value, size);
    int match = -1;
    int prefixes = 0;
    for (int i = 0; list[i] != nullptr; ++i) {
        if (strncasecmp(list[i], value, length) != 0 || std::strlen(list[i]) < length) continue;
        // A full match wins at once, even if the value were also a prefix of another entry.
        // Otherwise the prefixes are counted: "adf d" fits only "ADF Duplex" and gives 2, while
        // "ADF" fits all three sources and gives -1.
        if (std::strlen(list[i]) == length) return i;
        match = i;
        ++prefixes;
    }
    return prefixes == 1 ? match : -1;
}

/// Sets a string option: the list entry \p value names goes back into \p value.
int takeString(SANE_String_Const const *list, void *value, SANE_Int size, SANE_Int &flags) {
    char *text = static_cast<char *>(value);
    const int i = matchIn(list, text, static_cast<std::size_t>(size));
    if (i < 0) return -1;
    // This comparison does respect case, unlike the match: "adf duplex" is accepted as index 2,
    // but goes back as "ADF Duplex" and is flagged inexact.
    if (std::strncmp(text, list[i], static_cast<std::size_t>(size)) != 0) {
        // The descriptor's size holds the longest entry, so the value buffer takes any of them.
        std::strcpy(text, list[i]);
        flags |= SANE_INFO_INEXACT;
    }
    return i;
}
}  // namespace

// The area starts as the whole card. The descriptor array has no initialiser, so each index below
// kOptionCount must be filled in here; a new enum entry without a descriptor would leave its slot
// indeterminate.
Options::Options() : area_{0, 0, kAcross.max, kAlong.max} {
    descriptors_[kOptCount] = describe(SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS,
                                       SANE_DESC_NUM_OPTIONS, SANE_TYPE_INT, SANE_CAP_SOFT_DETECT);

    descriptors_[kOptStandardGroup] =
        describe(SANE_NAME_STANDARD, SANE_TITLE_STANDARD, "", SANE_TYPE_GROUP, 0);
    descriptors_[kOptMode] =
        stringList(SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE, kModes);
    SANE_Option_Descriptor resolution =
        describe(SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION, SANE_DESC_SCAN_RESOLUTION,
                 SANE_TYPE_INT, kSettable, SANE_UNIT_DPI);
    resolution.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    resolution.constraint.word_list = kResolutions;
    descriptors_[kOptResolution] = resolution;
    descriptors_[kOptSource] =
        stringList(SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE,
                   "Which faces of the card are scanned: the front, the back, or both (the back "
                   "as the next frame)",
                   kSources);

    descriptors_[kOptGeometryGroup] =
        describe(SANE_NAME_GEOMETRY, SANE_TITLE_GEOMETRY, "", SANE_TYPE_GROUP, 0);
    // The four edges must stay adjacent in the enum and in this order, because their distance from
    // kOptTopLeftX is their index in area_.
    descriptors_[kOptTopLeftX] =
        edge(SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, &kAcross);
    descriptors_[kOptTopLeftY] =
        edge(SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, &kAlong);
    descriptors_[kOptBottomRightX] =
        edge(SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, &kAcross);
    descriptors_[kOptBottomRightY] =
        edge(SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, &kAlong);

    // The names the sheet-fed backends give their software crop and deskew. Each goes further
    // than the one before, and takes it in: a card is straightened only once it is found.
    descriptors_[kOptEnhancementGroup] =
        describe(SANE_NAME_ENHANCEMENT, SANE_TITLE_ENHANCEMENT, "", SANE_TYPE_GROUP, 0);
    descriptors_[kOptSwCrop] =
        describe("swcrop", "Software crop",
                 "Find the card in the frame and cut the frame to it; the image's height is "
                 "known only once the card is scanned",
                 SANE_TYPE_BOOL, kSettable);
    descriptors_[kOptSwDeskew] =
        describe("swdeskew", "Software deskew",
                 "Straighten the card found to its own rectangle, at its true size (crops too)",
                 SANE_TYPE_BOOL, kSettable);
    descriptors_[kOptSwRotate] =
        describe("swrotate", "Software rotate",
                 "Turn the straightened card to its reading orientation, front and back in "
                 "place, when its stripe band tells which way is up (crops and deskews too)",
                 SANE_TYPE_BOOL, kSettable);

    descriptors_[kOptSensorsGroup] =
        describe(SANE_NAME_SENSORS, SANE_TITLE_SENSORS, "", SANE_TYPE_GROUP, 0);
    // The sensor options lack SANE_CAP_SOFT_SELECT, and get() and set() both answer
    // SANE_STATUS_INVAL for them.
    descriptors_[kOptCardAtSlot] = describe(SANE_NAME_PAGE_LOADED, SANE_TITLE_PAGE_LOADED,
                                            "A card waits at the slot", SANE_TYPE_BOOL, kSensor);
    descriptors_[kOptCardInside] =
        describe("top-edge", "Card inside", "A card is inside the unit, in the imaging path",
                 SANE_TYPE_BOOL, kSensor);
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
        // For example, kOptBottomRightX lies two after kOptTopLeftX and so reads area_[2].
        case kOptTopLeftX:
        case kOptTopLeftY:
        case kOptBottomRightX:
        case kOptBottomRightY:
            *word = area_[index - kOptTopLeftX];
            return SANE_STATUS_GOOD;
        case kOptSwCrop:
        case kOptSwDeskew:
        case kOptSwRotate:
            *word = software_[index - kOptSwCrop];
            return SANE_STATUS_GOOD;
        default:
            return SANE_STATUS_INVAL;
    }
}

void Options::takeSoftware(int index, SANE_Word value) {
    // The three switches are remembered separately, so turning one off falls back to what the
    // others still ask for: with swcrop and swrotate on, clearing swrotate leaves a form worked
    // out from swcrop alone.
    software_[index - kOptSwCrop] = value != SANE_FALSE ? SANE_TRUE : SANE_FALSE;
    // The furthest step asked for is the card form; the scan area applies to raw frames only.
    settings_.card = IO_CardForm(nullptr, software_[0], software_[1], software_[2]);
    // Only the capability bit changes. The edges keep their values in area_ and settings_, so the
    // earlier area is back in force when raw frames are chosen again.
    for (int edge = kOptTopLeftX; edge <= kOptBottomRightY; ++edge) {
        if (settings_.card == RLX420_CARD_FRAME)
            descriptors_[edge].cap &= ~SANE_CAP_INACTIVE;
        else
            descriptors_[edge].cap |= SANE_CAP_INACTIVE;
    }
}

// A refused value returns before anything is stored, so the settings, the caller's value and info
// stay as they were.
SANE_Status Options::set(int index, void *value, SANE_Int *info) {
    SANE_Int flags = SANE_INFO_RELOAD_PARAMS;
    // String values may be shorter than a word, so a word is read only for word options.
    auto *word = static_cast<SANE_Word *>(value);
    // The descriptor is read before the switch can refuse an unknown option, so index must already
    // lie between 0 and kOptionCount - 1.
    const SANE_Int size = descriptors_[index].size;
    switch (index) {
        case kOptMode: {
            const int i = takeString(kModes, value, size, flags);
            if (i < 0) return SANE_STATUS_INVAL;
            settings_.mode = i == 0 ? ColourMode::Colour : ColourMode::Gray;
            break;
        }
        case kOptSource: {
            const int i = takeString(kSources, value, size, flags);
            if (i < 0) return SANE_STATUS_INVAL;
            settings_.source = static_cast<Source>(i);
            break;
        }
        case kOptResolution: {
            const SANE_Word dpi = *word;
            // A tie goes up: 449 becomes 300, but 450 is 150 from both and becomes 600. The long
            // long constants keep the subtraction from overflowing for extreme words.
            const int nearest = std::llabs(dpi - 300LL) < std::llabs(dpi - 600LL) ? 300 : 600;
            if (nearest != dpi) flags |= SANE_INFO_INEXACT;
            *word = nearest;
            settings_.dpi = nearest;
            break;
        }
        case kOptTopLeftX:
        case kOptTopLeftY:
        case kOptBottomRightX:
        case kOptBottomRightY: {
            // Each edge is limited to its own axis and not compared with the opposite edge, so the
            // four can be set in any order.
            const SANE_Range *range = descriptors_[index].constraint.range;
            const SANE_Word mm = *word;
            const SANE_Word clipped = std::clamp(mm, range->min, range->max);
            if (clipped != mm) flags |= SANE_INFO_INEXACT;
            *word = clipped;
            area_[index - kOptTopLeftX] = clipped;
            // All four are refreshed from area_ whichever edge changed, which keeps settings_ in
            // step with it. SANE_UNFIX turns fixed point into millimetres: 655360 becomes 10.0.
            settings_.leftMm = SANE_UNFIX(area_[0]);
            settings_.topMm = SANE_UNFIX(area_[1]);
            settings_.rightMm = SANE_UNFIX(area_[2]);
            settings_.bottomMm = SANE_UNFIX(area_[3]);
            break;
        }
        case kOptSwCrop:
        case kOptSwDeskew:
        case kOptSwRotate: {
            // A boolean has no nearest value, so anything else is refused instead of adjusted.
            if (*word != SANE_FALSE && *word != SANE_TRUE) return SANE_STATUS_INVAL;
            takeSoftware(index, *word);
            // The edges may just have become active or inactive, so the frontend has to fetch the
            // descriptors again.
            flags |= SANE_INFO_RELOAD_OPTIONS;
            break;
        }
        default:
            return SANE_STATUS_INVAL;
    }
    if (info != nullptr) *info = flags;
    return SANE_STATUS_GOOD;
}

}  // namespace rlx::sane
