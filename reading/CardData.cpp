// CardData.cpp: everything read from one card: its zone, bar codes and stripe fields, checked
// against each other where they overlap, and written as JSON with card numbers masked.
#include "reading/CardData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "reading/CardNumbers.h"
#include "reading/ChipJson.h"
#include "reading/ZoneReader.h"
#include "rlx420.h"

namespace rlx::reading {

namespace {

using Json = nlohmann::ordered_json;

/// Text compared as the sources write it differently: letters and digits alone, upper case.
std::string comparable(const std::string &text) {
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c)) out += static_cast<char>(std::toupper(c));
    return out;
}

using Facts = std::map<std::string, std::string>;

void put(Facts &facts, const char *name, const std::optional<std::string> &value) {
    if (value && !comparable(*value).empty()) facts[name] = comparable(*value);
}

Facts zoneFacts(const Zone &zone) {
    Facts f;
    put(f, "document_number", zone.fields.documentNumber);
    put(f, "surname", zone.fields.surname);
    put(f, "given_names", zone.fields.givenNames);
    put(f, "birth_date", zone.fields.birthDate);
    put(f, "expiry_date", zone.fields.expiryDate);
    put(f, "sex", zone.fields.sex);
    return f;
}

Facts aamvaFacts(const Aamva &aamva) {
    Facts f;
    put(f, "document_number", aamva.fields.documentNumber);
    put(f, "surname", aamva.fields.familyName);
    put(f, "given_names", aamva.fields.givenNames);
    put(f, "birth_date", aamva.fields.birthDate);
    put(f, "expiry_date", aamva.fields.expiryDate);
    put(f, "sex", aamva.fields.sex);
    return f;
}

Facts stripeFacts(const CardData &data) {
    Facts f;
    for (const auto *track : {&data.track1, &data.track2}) {
        if (!*track || (*track)->format != "aamva") continue;
        put(f, "document_number", (*track)->documentNumber);
        put(f, "birth_date", (*track)->birthDate);
    }
    return f;
}

Facts chipFactsOf(const std::optional<ChipRead> &chip) {
    Facts f;
    if (!chip || !chip->identity) return f;
    for (const auto &[name, value] : chipFacts(chip->record)) put(f, name.c_str(), value);
    return f;
}

void crossCheck(CardData &data, const char *first, const Facts &a, const char *second,
                const Facts &b) {
    CrossCheck check{first, second, {}, {}};
    for (const auto &[name, value] : a) {
        const auto other = b.find(name);
        if (other == b.end()) continue;
        check.compared.push_back(name);
        if (other->second != value) check.differ.push_back(name);
    }
    if (!check.compared.empty()) data.crossChecks.push_back(std::move(check));
}

Json optionalText(const std::optional<std::string> &text) {
    return text ? Json(*text) : Json(nullptr);
}

Json zoneJson(const Zone &zone, const std::string &face) {
    Json checks = Json::object();
    for (const ZoneCheck &check : zone.checks) checks[check.name] = check.ok;
    const ZoneFields &f = zone.fields;
    Json repairs = Json::array();
    for (const ZoneRepair &r : zone.repairs)
        repairs.push_back({{"line", r.line},
                           {"column", r.column},
                           {"read", std::string(1, r.read)},
                           {"taken", std::string(1, r.taken)}});
    return {{"format", zoneFormatName(zone.format)},
            {"face", face},
            {"lines", zone.lines},
            {"valid", zone.valid},
            {"checks", checks},
            {"fields",
             {{"document_type", optionalText(f.documentType)},
              {"issuer", optionalText(f.issuer)},
              {"document_number", optionalText(f.documentNumber)},
              {"surname", optionalText(f.surname)},
              {"given_names", optionalText(f.givenNames)},
              {"nationality", optionalText(f.nationality)},
              {"birth_date", optionalText(f.birthDate)},
              {"sex", optionalText(f.sex)},
              {"expiry_date", optionalText(f.expiryDate)},
              {"optional_data", optionalText(f.optionalData)}}},
            {"repairs", repairs}};
}

Json aamvaJson(const Aamva &a) {
    Json jurisdiction = Json::array();
    for (const AamvaSubfile &subfile : a.jurisdiction)
        jurisdiction.push_back({{"type", subfile.type}, {"text", subfile.text}});
    const AamvaFields &f = a.fields;
    return {{"version", a.version},
            {"iin", a.iin},
            {"subfile", a.subfile},
            {"fields",
             {{"document_number", optionalText(f.documentNumber)},
              {"family_name", optionalText(f.familyName)},
              {"given_names", optionalText(f.givenNames)},
              {"birth_date", optionalText(f.birthDate)},
              {"issue_date", optionalText(f.issueDate)},
              {"expiry_date", optionalText(f.expiryDate)},
              {"sex", optionalText(f.sex)},
              {"address", optionalText(f.address)}}},
            {"jurisdiction", jurisdiction}};
}

/// Every text in \p json with the card's numbers masked.
void maskTexts(Json &json, const CardNumberMask &mask) {
    if (json.is_string()) {
        json = mask.apply(json.get<std::string>());
    } else if (json.is_structured()) {
        for (Json &member : json) maskTexts(member, mask);
    }
}

Json trackJson(const TrackFields &t, bool unmasked) {
    Json track = {{"format", t.format}};
    if (t.format == "iso7813") {
        track["card_number"] = t.cardNumber
                                   ? Json(unmasked ? *t.cardNumber : maskCardNumber(*t.cardNumber))
                                   : Json(nullptr);
        track["luhn"] = t.luhn.value_or(false);
        track["name"] = optionalText(t.name);
        track["expiry"] = optionalText(t.expiry);
        track["service_code"] = optionalText(t.serviceCode);
    } else {
        track["state"] = optionalText(t.state);
        track["city"] = optionalText(t.city);
        track["name"] = optionalText(t.name);
        track["address"] = optionalText(t.address);
        track["iin"] = optionalText(t.iin);
        track["document_number"] = optionalText(t.documentNumber);
        track["expiry"] = optionalText(t.expiry);
        track["birth_date"] = optionalText(t.birthDate);
    }
    return track;
}

// Faces of less resolution than a unit scans at are read enlarged to kEnlargedDpi, the
// resolution the zone's characters are measured best at: a screenshot or a photo's crop
// enlarged only to 300 dpi loses the thin strokes of its characters between pixels.
constexpr int kLeastReadDpi = 300;
constexpr int kEnlargedDpi = 600;
// Capitals fewer pixels tall than this, as the finder measures them (their soft edges add about
// a pixel to the print's height), have strokes of less than a pixel (OCR-B's are an eighth of
// its capitals' height): what they are is lost between the pixels, and what is read of them is
// a guess, whether or not the checks happen to hold.
constexpr double kLeastCapitalPixels = 9.0;

/// The height, in the pixels of the image as given, of the tallest zone's capitals found on
/// \p gray in any quarter turn; 0 when none is found.
double zoneCapitalPixels(const GrayFace &gray, const GrayFace &given) {
    double tallest = 0;
    for (int quarter = 0; quarter < 4; ++quarter)
        for (const ZoneCandidate &c : findZoneLines(gray, quarter))
            tallest = std::max(tallest, c.capHeight);
    return tallest * given.dpi() / gray.dpi();
}

bool better(const ZoneReading &candidate, const std::optional<ZoneReading> &best) {
    if (!best) return true;
    if (candidate.zone.valid != best->zone.valid) return candidate.zone.valid;
    return candidate.meanScore > best->meanScore;
}

}  // namespace

CardData readCard(const CardInput &input, const std::optional<Day> &reference) {
    const Day day = reference.value_or(today());
    CardData data;
    std::optional<ZoneReading> best;
    for (const auto &[face, name] :
         {std::pair{&input.front, "front"}, std::pair{&input.back, "back"}}) {
        if (!*face || !(*face)->pixels || (*face)->width <= 0 || (*face)->height <= 0) continue;
        const GrayFace given(**face);
        // A low-resolution image (a screenshot, a photo's crop) is read enlarged: the zone's
        // characters are found and measured the better for it.
        // A picture too large for that is enlarged as far as 300 dpi, when that fits.
        auto fits = [&](long long dpi) {
            return static_cast<long long>(given.width()) * given.height() * dpi * dpi <
                   static_cast<long long>(kMaxFacePixels) * given.dpi() * given.dpi();
        };
        std::optional<GrayFace> enlarged;
        if (given.dpi() < kLeastReadDpi && fits(kEnlargedDpi))
            enlarged.emplace(given, kEnlargedDpi);
        else if (given.dpi() < kLeastReadDpi && fits(kLeastReadDpi))
            enlarged.emplace(given, kLeastReadDpi);
        const GrayFace &gray = enlarged ? *enlarged : given;
        // A zone whose checks hold on one face ends the search for it on the other.
        if (!best || !best->zone.valid) {
            auto reading = readZone(gray, 0, day);
            // Capitals too small to read give no zone but the reason: a zone read from them
            // would be a guess, though its checks may hold by chance or by repair (a name
            // misread is covered by none).
            if (enlarged) {
                const double capitals = zoneCapitalPixels(gray, given);
                if (capitals > 0 && capitals < kLeastCapitalPixels) {
                    if (!data.zoneUnread) data.zoneUnread = CardData::ZoneUnread{name, capitals};
                    reading.reset();
                }
            }
            if (reading && better(*reading, best)) {
                best = std::move(reading);
                data.zoneFace = name;
            }
        }
        for (Barcode &barcode : readBarcodes(given.gray().data(), given.width(), given.height())) {
            CardBarcode found{std::move(barcode), name, std::nullopt};
            found.aamva = parseAamva(found.barcode.bytes);
            data.barcodes.push_back(std::move(found));
        }
    }
    if (best) {
        data.zoneUnread.reset();
        data.zone = std::move(best->zone);
        data.orientationCue = "mrz";
    } else if (!data.barcodes.empty()) {
        data.orientationCue = "barcode";
    }
    if (input.tracks[0]) data.track1 = parseTrack1(*input.tracks[0]);
    if (input.tracks[1]) data.track2 = parseTrack2(*input.tracks[1]);
    if (input.tracks[2] && !input.tracks[2]->empty()) data.track3 = *input.tracks[2];

    const Facts zone = data.zone ? zoneFacts(*data.zone) : Facts{};
    Facts barcode;
    for (const CardBarcode &b : data.barcodes)
        if (b.aamva) {
            barcode = aamvaFacts(*b.aamva);
            break;
        }
    const Facts stripe = stripeFacts(data);
    const Facts chip = chipFactsOf(input.chip);
    data.chip = input.chip;
    crossCheck(data, "mrz", zone, "barcode", barcode);
    crossCheck(data, "mrz", zone, "stripe", stripe);
    crossCheck(data, "mrz", zone, "chip", chip);
    crossCheck(data, "barcode", barcode, "stripe", stripe);
    crossCheck(data, "barcode", barcode, "chip", chip);
    return data;
}

std::string cardDataJson(const CardData &data, bool unmasked) {
    // The card's numbers, from every source that may hold one, masked in all of them; a
    // licence's payload and fields and the zone carry identity numbers, which are shown.
    CardNumberMask mask;
    for (const auto *track : {&data.track1, &data.track2})
        if (*track && (*track)->format == "iso7813" && (*track)->cardNumber)
            mask.know(*(*track)->cardNumber);
    if (data.track3) mask.learn(*data.track3);
    for (const CardBarcode &b : data.barcodes)
        if (!b.aamva) mask.learn(b.barcode.text);
    auto shown = [&](Json json) {
        if (!unmasked) maskTexts(json, mask);
        return json;
    };

    Json barcodes = Json::array();
    for (const CardBarcode &b : data.barcodes) {
        Json code = {{"format", b.barcode.format}, {"face", b.face}, {"text", b.barcode.text}};
        if (!b.aamva) code = shown(std::move(code));
        code["aamva"] = b.aamva ? aamvaJson(*b.aamva) : Json(nullptr);
        barcodes.push_back(std::move(code));
    }
    Json stripe = nullptr;
    if (data.track1 || data.track2 || data.track3) {
        stripe = Json::object();
        for (const auto &[track, name] :
             {std::pair{&data.track1, "track1"}, std::pair{&data.track2, "track2"}})
            if (*track)
                stripe[name] = (*track)->format == "aamva" ? trackJson(**track, unmasked)
                                                           : shown(trackJson(**track, unmasked));
        if (data.track3) stripe["track3"] = shown({{"format", "raw"}, {"text", *data.track3}});
    }
    Json checks = Json::array();
    for (const CrossCheck &c : data.crossChecks)
        checks.push_back({{"sources", {c.first, c.second}},
                          {"agree", c.differ.empty()},
                          {"compared", c.compared},
                          {"differ", c.differ}});
    Json out = {
        {"mrz", data.zone ? zoneJson(*data.zone, data.zoneFace) : Json(nullptr)},
        {"barcodes", barcodes},
        {"stripe_fields", stripe},
        {"chip", data.chip ? chipJson(*data.chip) : Json(nullptr)},
        {"chip_read", data.chip && data.chip->reported ? chipReadJson(*data.chip) : Json(nullptr)},
        {"cross_checks", checks},
        {"orientation_cue", optionalText(data.orientationCue)}};
    // Only where a zone was found and could not be read: the object is otherwise as it was.
    if (data.zoneUnread)
        out["mrz_unread"] = {
            {"reason", "capitals_too_small"},
            {"face", data.zoneUnread->face},
            {"capital_pixels", std::round(data.zoneUnread->capitalPixels * 10) / 10},
            {"least_capital_pixels", kLeastCapitalPixels}};
    // Payloads may hold any byte: replaced rather than refused where they are not UTF-8.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace rlx::reading
