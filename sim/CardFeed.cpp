// CardFeed.cpp: the placement of each fed card, from the seed or by hand, and its report line.
#include "sim/CardFeed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string_view>

#include "core/Numbers.h"
#include "platform/Log.h"
#include "sim/ImageCards.h"
#include "sim/SeededRandom.h"

namespace rlx::sim {

namespace {
// Turns degrees into radians for the trigonometry; angles are kept in degrees in FedCard and in
// the report.
constexpr double kRadPerDeg = std::numbers::pi / 180.0;
/// A random feed keeps its skew below this share of what the channel allows (a card pressed
/// against both guides does not travel) and below a couple of degrees for small cards.
constexpr double kSkewShareOfLimit = 0.9;
constexpr double kMaxRandomSkewDeg = 2.0;
/// Lines of backdrop a random feed leaves at least before and after the card.
constexpr double kMinBackdropLines = 4;

// Sizes become doubles so that halving them keeps the fraction: an ID-1 short side of 1275 pixels
// has its centre at 637.5.
std::array<double, 2> sizeOf(Design design) {
    const auto [w, h] = designSize(design);
    return {static_cast<double>(w), static_cast<double>(h)};
}

bool landscape(Design design) {
    const auto [w, h] = sizeOf(design);
    return w > h;
}

/// The card's bounding box in the frame at skew \p angleDeg: across and along.
std::array<double, 2> skewedExtent(Design design, double angleDeg) {
    const auto [across, along] = extentInChannel(design);
    const double a = std::abs(angleDeg) * kRadPerDeg;
    // The absolute angle makes a turn either way give the same box; the formula holds up to 90
    // degrees. For the 1181 x 1890 pixel small card at 2 degrees, across is 1181 cos a + 1890 sin
    // a, about 1246.
    return {across * std::cos(a) + along * std::sin(a), along * std::cos(a) + across * std::sin(a)};
}

/// Leading line of a card that jams with half its length in the frame.
double halfFedLeadingLine(double alongExtent) {
    // An unskewed ID-1 card is 2022 lines long, so it leads at 2344 - 1011 = 1333 and its other
    // half lies past the frame's end.
    return std::floor(kCardLines - alongExtent / 2);
}

struct Linear {
    double a, b, c, d;  ///< (x, y) -> (a x + b y, c x + d y)
    // Composes left to right: the result applies this map first and o second, which is the matrix
    // product o times this. Swapping the two changes the placement, since turns and mirrorings do
    // not commute.
    Linear then(const Linear &o) const {
        return {o.a * a + o.b * c, o.a * b + o.b * d, o.c * a + o.d * c, o.c * b + o.d * d};
    }
};

/// Front-design coordinates around the card's centre to front-frame offsets from it.
Linear placementOf(const FedCard &card) {
    // Head first, a landscape card's left edge leads: the front shows turned a quarter clockwise.
    Linear m = landscape(card.design) ? Linear{0, -1, 1, 0} : Linear{1, 0, 0, 1};
    // Tail first is a half turn in the frame's plane, so both axes change sign and the same face
    // stays up.
    if (tailFirst(card.way)) m = m.then({-1, 0, 0, -1});
    // Turned over about the axis along the travel: seen from above, across is mirrored.
    if (faceDown(card.way)) m = m.then({-1, 0, 0, 1});
    // The skew comes last, so one sign of angleDeg turns the card the same way in the frame for
    // all four ways. Lines grow downwards, so a positive angle is clockwise.
    const double a = card.angleDeg * kRadPerDeg;
    return m.then({std::cos(a), -std::sin(a), std::sin(a), std::cos(a)});
}

// Pattern and Empty have size {0, 0} and so have no placement; the geometry below tests this
// before it uses a size.
bool isCard(Design design) {
    return designSize(design)[0] > 0;
}

// Reads a comma-separated list such as "id,small:half", which gives two cards, the second half
// fed. One bad item rejects the whole list, and so does an empty one, as after a trailing comma,
// because no design has an empty name.
std::optional<std::vector<PileCard>> parseNamedPile(std::string_view text) {
    std::vector<PileCard> pile;
    while (true) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        PileCard card;
        // Pictures are handled before the :half suffix is looked for, so everything after "image:"
        // goes to the loader unchanged.
        if (item.starts_with("image:")) {
            // A path may hold commas no more than the list's items may; a picture's card is
            // loaded now, so that a name that cannot be read is said at once.
            std::string error;
            const auto image = loadImageCard(item.substr(6), error);
            if (!image) {
                log::warning(log::Category::Sim, "RLX420_SIM_CARDS: %s", error.c_str());
                return std::nullopt;
            }
            card.image = *image;
            card.design = imageCardDesign(*image);
            pile.push_back(card);
            if (comma == std::string_view::npos) return pile;
            text.remove_prefix(comma + 1);
            continue;
        }
        if (item.ends_with(":half")) {
            card.halfFed = true;
            item.remove_suffix(5);
        }
        const auto design = designNamed(item);
        if (!design) return std::nullopt;
        card.design = *design;
        pile.push_back(card);
        if (comma == std::string_view::npos) return pile;
        text.remove_prefix(comma + 1);
    }
}

void readCards(FeedSettings &settings) {
    const char *text = std::getenv("RLX420_SIM_CARDS");
    if (text == nullptr || text[0] == '\0') return;
    // A number is tried first, so "3" is a count and never a design name. A list fills only named
    // and leaves count as it was.
    if (const auto count = parseNumber<std::uint32_t>(text)) {
        settings.count = *count;
    } else if (auto pile = parseNamedPile(text)) {
        settings.named = std::move(*pile);
    } else {
        log::warning(log::Category::Sim,
                     "RLX420_SIM_CARDS='%s' is neither a count of cards nor a list of designs "
                     "(id, idfra, licence, portrait, small, bank, banded, pattern, empty, each may "
                     "end in :half, or image:FRONT[+BACK]); using 1 card",
                     text);
    }
}

void readSeed(FeedSettings &settings) {
    const char *text = std::getenv("RLX420_SIM_SEED");
    if (text == nullptr || text[0] == '\0') return;
    if (const auto seed = parseNumber<std::uint64_t>(text)) {
        settings.seed = *seed;
        return;
    }
    log::warning(log::Category::Sim, "RLX420_SIM_SEED='%s' is not a whole number; using %llu", text,
                 static_cast<unsigned long long>(FeedSettings::kDefaultSeed));
}

void readMode(FeedSettings &settings) {
    const char *text = std::getenv("RLX420_SIM_FEED");
    if (text == nullptr || text[0] == '\0') return;
    const std::string_view mode = text;
    if (mode == "straight") {
        // Only "straight" changes the mode; "random", an unset variable and an unknown word all
        // leave the default in place.
        settings.mode = FeedMode::Straight;
    } else if (mode != "random") {
        log::warning(log::Category::Sim, "RLX420_SIM_FEED='%s' is not straight or random; random",
                     text);
    }
}
}  // namespace

std::string_view wayName(Way way) {
    switch (way) {
        case Way::FaceUpHeadFirst:
            return "face-up-head-first";
        case Way::FaceUpTailFirst:
            return "face-up-tail-first";
        case Way::FaceDownHeadFirst:
            return "face-down-head-first";
        case Way::FaceDownTailFirst:
            return "face-down-tail-first";
    }
    return "?";
}

// The corners keep the design's order: top left, top right, bottom right, bottom left of the
// upright front, however the card is fed. For a straight landscape card fed face up and head
// first, the design's top left therefore lands at the right end of the leading edge. Without a
// card all four are zero.
std::array<std::array<double, 2>, 4> FedCard::corners() const {
    std::array<std::array<double, 2>, 4> out{};
    if (!isCard(design)) return out;
    const auto [w, h] = sizeOf(design);
    const Linear m = placementOf(*this);
    const double designCorners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (std::size_t i = 0; i < 4; ++i) {
        const double x = designCorners[i][0] - w / 2, y = designCorners[i][1] - h / 2;
        out[i] = {centreX + m.a * x + m.b * y, centreY + m.c * x + m.d * y};
    }
    return out;
}

// The smallest line of the four corners, since with skew a single corner enters first. It starts
// from kCardLines, so a card wholly past the frame's end yields that value.
double FedCard::leadingLine() const {
    if (!isCard(design)) return 0;
    double line = kCardLines;
    for (const auto &corner : corners()) line = std::min(line, corner[1]);
    return line;
}

double FedCard::widthAcross() const {
    if (!isCard(design)) return 0;
    double lo = kCardWidth, hi = 0;
    for (const auto &corner : corners()) {
        lo = std::min(lo, corner[0]);
        hi = std::max(hi, corner[0]);
    }
    return hi - lo;
}

std::array<double, 2> extentInChannel(Design design) {
    // Every card travels short edge first: its short side lies across the channel.
    const auto [w, h] = sizeOf(design);
    return {std::min(w, h), std::max(w, h)};
}

double maxSkewDeg(Design design) {
    const auto [across, along] = extentInChannel(design);
    if (across <= 0) return 0;
    // across cos a + along sin a = R sin(a + phi) reaches the channel's width at the limit.
    const double r = std::hypot(across, along);
    // Here phi is atan2(across, along). For ID-1, R is about 2390, and asin(1288 / 2390) - phi is
    // about 0.0064 rad, or 0.37 degrees. The min keeps asin within its domain when the diagonal is
    // shorter than the channel is wide.
    const double limit = std::asin(std::min(1.0, kCardWidth / r)) - std::atan2(across, along);
    // A card wider than the channel gives a negative limit, which becomes 0.
    return std::max(0.0, limit) / kRadPerDeg;
}

// left and leadingLine describe the bounding box of the skewed card, not a corner of the design;
// half the box is added to reach the centre that corners() works from.
FedCard placeCard(Design design, Way way, double angleDeg, double left, double leadingLine) {
    FedCard card;
    card.design = design;
    card.way = way;
    card.angleDeg = angleDeg;
    const auto [across, along] = skewedExtent(design, angleDeg);
    card.centreX = left + across / 2;
    card.centreY = leadingLine + along / 2;
    // Half fed is derived from the geometry: the flag is set whenever the box runs past the last
    // line. An ID-1 card leading at 1333 ends at 3355, beyond 2344.
    card.halfFed = leadingLine + along > kCardLines;
    return card;
}

FedCard planCard(const FeedSettings &settings, std::uint32_t number) {
    // Each card gets its own generator from the seed and its number, so card 7 comes out the same
    // whether or not cards 1 to 6 were planned. The unsigned product wraps, which is well defined.
    SeededRandom random(settings.seed ^ (0xD1B54A32D192ED03ull * (number + 1ull)));
    // Drawn before any branch, so a card's noise seed depends only on the feed's seed and its
    // number. Adding, removing or reordering draws below changes what an existing seed produces.
    const std::uint32_t noiseSeed = static_cast<std::uint32_t>(random.next());
    // Numbers count from 1. Cards placed by hand come first, and those after them are planned from
    // the named list or at random.
    if (number >= 1 && number <= settings.placements.size()) {
        FedCard card = settings.placements[number - 1];
        card.number = number;
        card.designSeed = settings.seed;
        // Zero in a hand-made placement means no noise seed was chosen; any other value is kept.
        if (card.noiseSeed == 0) card.noiseSeed = noiseSeed;
        return card;
    }
    PileCard pileCard;
    if (!settings.named.empty())
        pileCard = settings.named[(number - 1) % settings.named.size()];
    else
        pileCard.design = kCardDesigns[random.below(std::size(kCardDesigns))];

    FedCard card;
    if (isCard(pileCard.design)) {
        const Design design = pileCard.design;
        if (settings.mode == FeedMode::Straight) {
            const double along = skewedExtent(design, 0)[1];
            card = placeCard(design, Way::FaceUpHeadFirst, 0, kStraightLeft,
                             pileCard.halfFed ? halfFedLeadingLine(along) : kStraightLeadingLine);
        } else {
            const Way way = static_cast<Way>(random.below(4));
            // Staying below the limit keeps the box narrower than the channel, so the range for
            // left that follows cannot turn negative.
            const double skew = std::min(kSkewShareOfLimit * maxSkewDeg(design), kMaxRandomSkewDeg);
            const double angle = random.uniform(-skew, skew);
            const auto [across, along] = skewedExtent(design, angle);
            const double left = random.uniform(0, kCardWidth - across);
            const double leading =
                pileCard.halfFed
                    ? halfFedLeadingLine(along)
                    : random.uniform(kMinBackdropLines, kCardLines - along - kMinBackdropLines);
            card = placeCard(design, way, angle, left, leading);
        }
    }
    // Set after placement because placeCard returns a fresh FedCard without these fields, and
    // because Pattern and Empty skip placement but still need their design and number.
    card.design = pileCard.design;
    card.image = pileCard.image;
    card.number = number;
    card.designSeed = settings.seed;
    card.noiseSeed = noiseSeed;
    return card;
}

FeedSettings FeedSettings::patternPile(std::uint32_t cards) {
    FeedSettings settings;
    settings.named.assign(cards, PileCard{Design::Pattern, false});
    settings.count = cards;
    return settings;
}

FeedSettings feedFromEnvironment() {
    FeedSettings settings;
    readCards(settings);
    readSeed(settings);
    readMode(settings);
    if (const char *report = std::getenv("RLX420_SIM_REPORT");
        report != nullptr && report[0] != '\0')
        settings.reportPath = report;
    return settings;
}

// A nonzero image number selects a user's picture; otherwise the design is drawn from the seed.
// Pattern and Empty yield nullptr, so callers must check.
const DesignFaces *FedCard::faces() const {
    return image != 0 ? imageCardFaces(image) : designFaces(design, designSeed);
}

const CardPrint *FedCard::print() const {
    const CardContent *content = designContent(design, designSeed);
    return content != nullptr ? &content->print : nullptr;
}

namespace {
/// \p bytes as a JSON string, each byte the character of its code.
std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else if (byte < 0x80) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            // The character of the byte's code, in UTF-8.
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out + '"';
}

std::string faceJson(const std::optional<CardFace> &face) {
    return face ? jsonString(cardFaceName(*face)) : "null";
}

/// The fields of what a card carries, from ',"zone"' on.
std::string printJson(const CardPrint *print) {
    // A null stripe means there is no card content at all. A card without a band still gets a
    // stripe object, with a null face and its tracks.
    if (print == nullptr) return ",\"zone\":null,\"codes\":[],\"stripe\":null";
    std::string out = ",\"zone\":";
    if (print->zone) {
        out += "{\"face\":" + faceJson(print->zone->face) + ",\"lines\":[";
        for (std::size_t i = 0; i < print->zone->lines.size(); ++i)
            out += (i > 0 ? "," : "") + jsonString(print->zone->lines[i]);
        out += "]}";
    } else {
        out += "null";
    }
    out += ",\"codes\":[";
    for (std::size_t i = 0; i < print->codes.size(); ++i) {
        const PrintedCode &code = print->codes[i];
        // The explicit std::string is needed because two character pointers cannot be added.
        out += std::string(i > 0 ? "," : "") + "{\"face\":" + faceJson(code.face) +
               ",\"format\":" + jsonString(codeFormatName(code.format)) +
               ",\"payload\":" + jsonString(code.payload) + "}";
    }
    out += "],\"stripe\":{\"face\":" + faceJson(print->stripeBand) + ",\"tracks\":[";
    const auto &tracks = print->tracks ? *print->tracks : kVirtualCardTracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        out += (i > 0 ? "," : "") + jsonString(tracks[i]);
    return out + "]}";
}
}  // namespace

std::string placementLine(const FedCard &card) {
    char text[512];
    const auto c = card.corners();
    // %s needs terminated text; the data() of these views is terminated because both name
    // functions return views of whole literals.
    std::snprintf(text, sizeof text,
                  "{\"card\":%u,\"design\":\"%s\",\"way\":\"%s\",\"angle_deg\":%.4f,"
                  "\"leading_line\":%.3f,\"half_fed\":%s,\"corners\":[[%.3f,%.3f],[%.3f,%.3f],"
                  "[%.3f,%.3f],[%.3f,%.3f]]",
                  card.number, designName(card.design).data(), wayName(card.way).data(),
                  card.angleDeg, card.leadingLine(), card.halfFed ? "true" : "false", c[0][0],
                  c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1]);
    return std::string(text) + "}";
}

std::string reportLine(const FedCard &card) {
    std::string line = placementLine(card);
    // Removes the closing brace of placementLine so that the content fields join the same object;
    // placementLine must therefore keep ending in exactly one brace.
    line.pop_back();
    return line + printJson(card.print()) + "}";
}

}  // namespace rlx::sim
