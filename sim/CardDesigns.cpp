// CardDesigns.cpp: the names of the designs and the one drawing of each for a seed.
#include "sim/CardDesigns.h"

#include <map>
#include <memory>
#include <mutex>

#include "sim/CardContent.h"
#include "sim/DesignDrawings.h"

namespace rlx::sim {

namespace {
struct NamedDesign {
    std::string_view name;
    Design design;
};
constexpr NamedDesign kNames[] = {
    {"id", Design::Id},           {"idfra", Design::IdFra},
    {"licence", Design::Licence}, {"portrait", Design::Portrait},
    {"small", Design::Small},     {"bank", Design::Bank},
    {"banded", Design::Banded},   {"pattern", Design::Pattern},
    {"empty", Design::Empty},
};

/// ID-1 (85.60 x 53.98 mm) landscape, standing, and the 80 x 50 mm transit card.
constexpr std::array<int, 2> kId1 = {pixelsOfMm(RLX420_ID1_LONG_MM),
                                     pixelsOfMm(RLX420_ID1_SHORT_MM)};
constexpr std::array<int, 2> kId1Standing = {kId1[1], kId1[0]};
constexpr std::array<int, 2> kSmall = {pixelsOfMm(80.0), pixelsOfMm(50.0)};

}  // namespace

std::string_view designName(Design design) {
    if (design == Design::Image || design == Design::ImageStanding) return "image";
    for (const auto &[name, named] : kNames)
        if (named == design) return name;
    return "?";
}

std::optional<Design> designNamed(std::string_view name) {
    for (const auto &[known, design] : kNames)
        if (known == name) return design;
    return std::nullopt;
}

std::array<int, 2> designSize(Design design) {
    switch (design) {
        case Design::Portrait:
        case Design::ImageStanding:
            return kId1Standing;
        case Design::Small:
            return kSmall;
        case Design::Pattern:
        case Design::Empty:
            return {0, 0};
        default:
            return kId1;
    }
}

DesignFaces drawDesign(Design design, const CardContent &content) {
    switch (design) {
        case Design::Id:
            return drawIdCard(content);
        case Design::IdFra:
            return drawFrenchIdCard(content);
        case Design::Licence:
            return drawLicence(content);
        case Design::Portrait:
            return drawPortraitCard(content);
        case Design::Small:
            return drawSmallCard(content);
        case Design::Bank:
            return drawBankCard(content);
        case Design::Banded:
        default:
            return drawBandedCard(content);
    }
}

const DesignFaces *designFaces(Design design, std::uint64_t seed) {
    const CardContent *content = designContent(design, seed);
    if (content == nullptr) return nullptr;
    // Each is drawn at its first use only (a unit fed only the pattern never draws one) and kept:
    // a process feeds the designs of one seed, or of a few in tests. None is ever destroyed, nor
    // the store: a paced unit's drawing thread may still sample one while the process exits.
    static std::mutex &mutex = *new std::mutex;
    static auto &drawn =
        *new std::map<std::pair<Design, std::uint64_t>, std::unique_ptr<const DesignFaces>>;
    std::unique_lock lock(mutex);
    if (auto found = drawn.find({design, seed}); found != drawn.end()) return found->second.get();
    // Drawn outside the lock, so that the feed's threads draw different designs at once; two
    // threads that want the same one draw it twice and keep the first.
    lock.unlock();
    auto faces = std::make_unique<const DesignFaces>(drawDesign(design, *content));
    lock.lock();
    auto &entry = drawn[{design, seed}];
    if (!entry) entry = std::move(faces);
    return entry.get();
}

}  // namespace rlx::sim
