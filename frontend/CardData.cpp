// CardData.cpp: a card's data read through the library, as the JSON object a card's data is and
// as the short summary the terminal shows.
#include "frontend/CardData.h"

#include <algorithm>
#include <cstdio>

#include "frontend/SafeText.h"

namespace rlx::frontend {

namespace {
RLX420Face faceOf(const FaceImage *face) {
    if (face == nullptr) return {};
    return {face->pixels, face->width, face->height, face->bytesPerPixel, face->dpi};
}

/// Owns what IO_ReadCardData() hands out.
struct OwnedCardData {
    RLX420CardData data{};
    OwnedCardData() { data.size = sizeof data; }
    ~OwnedCardData() { IO_FreeCardData(&data); }
    OwnedCardData(const OwnedCardData &) = delete;
    OwnedCardData &operator=(const OwnedCardData &) = delete;
};
}  // namespace

int readCardData(const CardSources &sources, Json &data) {
    RLX420ReadRequest request{};
    request.size = sizeof request;
    request.front = faceOf(sources.front);
    request.back = faceOf(sources.back);
    request.tracks = sources.tracks ? sources.tracks->data() : nullptr;
    request.orientation = sources.orientation;
    request.unmasked = sources.unmasked ? 1 : 0;
    request.orientationCue = sources.orientationCue;
    request.chip = sources.chip;
    OwnedCardData owned;
    const int r = IO_ReadCardData(&request, &owned.data);
    if (r != RLX420_OK || owned.data.json == nullptr) return r == RLX420_OK ? RLX420_E_UNIT : r;
    data = Json::parse(owned.data.json, nullptr, false);
    return data.is_discarded() ? RLX420_E_UNIT : RLX420_OK;
}

std::string chipStatusText(const std::string &status) {
    if (status == "read") return "read";
    if (status == "photo_not_decoded") return "read, its photo not decoded (no decoder)";
    if (status == "photo_not_stored") return "read, its photo file not written";
    if (status == "no_chip") return "not there: no chip answered in the reader's field";
    if (status == "not_an_identity_card") return "not an identity card's";
    return "could not be read (the read failed half way)";
}

std::string cardSummary(const Json &data) {
    std::string text;
    const Json &zone = data.value("mrz", Json());
    if (zone.is_object()) {
        text += "zone " + zone.value("format", std::string()) + " on the " +
                zone.value("face", std::string()) +
                (zone.value("valid", false) ? ", valid" : ", INVALID");
        const Json &fields = zone["fields"];
        if (fields.is_object() && fields["document_number"].is_string())
            text += " (" + fields["document_number"].get<std::string>() + ")";
    } else if (const Json &unread = data.value("mrz_unread", Json()); unread.is_object()) {
        // Said plainly: a finer image, not another try, is what reads it.
        char why[160];
        std::snprintf(why, sizeof why,
                      "zone on the %s not read: its capitals are %.1f pixels tall, too small to "
                      "read (%.0f at least; scan or save the image at a higher resolution)",
                      unread.value("face", std::string()).c_str(),
                      unread.value("capital_pixels", 0.0),
                      unread.value("least_capital_pixels", 0.0));
        text += why;
    } else {
        text += "no zone";
    }
    const Json &codes = data.value("barcodes", Json::array());
    text += "; " + std::to_string(codes.size()) + (codes.size() == 1 ? " code" : " codes");
    std::string formats;
    for (const Json &code : codes)
        formats += (formats.empty() ? "" : ", ") + code.value("format", std::string()) +
                   (code["aamva"].is_object() ? " (AAMVA)" : "");
    if (!formats.empty()) text += " (" + formats + ")";
    const Json &stripe = data.value("stripe_fields", Json());
    if (stripe.is_object()) {
        for (const char *track : {"track1", "track2"}) {
            if (!stripe.contains(track)) continue;
            const Json &fields = stripe[track];
            text += std::string("; ") + track + " " + fields.value("format", std::string());
            if (fields.contains("card_number") && fields["card_number"].is_string())
                text += " " + fields["card_number"].get<std::string>() +
                        (fields.value("luhn", false) ? "" : " (Luhn fails)");
            break;
        }
    }
    const Json &chip = data.value("chip", Json());
    const Json &chipRead = data.value("chip_read", Json());
    if (chip.is_object()) {
        const Json &readable = chip["readable"];
        text += "; chip " + readable.value("name", std::string()) + ", " +
                readable.value("sex", std::string()) + ", born " +
                readable.value("birth_date", std::string());
        if (!chip.value("photo_decoded", false)) text += " (photo not decoded)";
    } else if (chipRead.is_object()) {
        text += "; chip " + chipStatusText(chipRead.value("status", std::string()));
    }
    if (chipRead.is_object() && chipRead["sam"].is_null()) text += " (no SAM answered)";
    for (const Json &check : data.value("cross_checks", Json::array())) {
        const Json &sources = check["sources"];
        if (sources.is_array() && sources.size() == 2 && sources[1] == "chip") {
            text += "; chip and " + sources[0].get<std::string>() +
                    (check.value("agree", true) ? " agree" : " differ (");
            if (!check.value("agree", true)) {
                std::string fields;
                for (const Json &field : check["differ"])
                    fields += (fields.empty() ? "" : ", ") + field.get<std::string>();
                text += fields + ")";
            }
        } else if (!check.value("agree", true)) {
            text += "; sources disagree";
        }
    }
    return safeText(text);
}

std::vector<unsigned char> halvedFace(const FaceImage &face) {
    const int width = (face.width + 1) / 2, height = (face.height + 1) / 2;
    const int bpp = face.bytesPerPixel;
    std::vector<unsigned char> half(static_cast<std::size_t>(width) * height * bpp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy_n(face.pixels + (static_cast<std::size_t>(2 * y) * face.width + 2 * x) * bpp,
                        bpp, half.data() + (static_cast<std::size_t>(y) * width + x) * bpp);
    return half;
}

}  // namespace rlx::frontend
