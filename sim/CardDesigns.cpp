// CardDesigns.cpp: the names of the designs and the one drawing of each.
#include "sim/CardDesigns.h"

#include "sim/DesignDrawings.h"

namespace rlx::sim {

namespace {
struct NamedDesign {
    std::string_view name;
    Design design;
};
constexpr NamedDesign kNames[] = {
    {"id", Design::Id},           {"portrait", Design::Portrait}, {"small", Design::Small},
    {"pattern", Design::Pattern}, {"empty", Design::Empty},
};
}  // namespace

std::string_view designName(Design design) {
    for (const auto &[name, named] : kNames)
        if (named == design) return name;
    return "?";
}

std::optional<Design> designNamed(std::string_view name) {
    for (const auto &[known, design] : kNames)
        if (known == name) return design;
    return std::nullopt;
}

const DesignFaces *designFaces(Design design) {
    // Each is drawn at its first use only: a unit fed only the pattern never draws them. None is
    // ever destroyed: a paced unit's drawing thread may still sample one while the process exits.
    switch (design) {
        case Design::Id: {
            static const DesignFaces *const faces = new DesignFaces(drawIdCard());
            return faces;
        }
        case Design::Portrait: {
            static const DesignFaces *const faces = new DesignFaces(drawPortraitCard());
            return faces;
        }
        case Design::Small: {
            static const DesignFaces *const faces = new DesignFaces(drawSmallCard());
            return faces;
        }
        case Design::Pattern:
        case Design::Empty:
            break;
    }
    return nullptr;
}

}  // namespace rlx::sim
