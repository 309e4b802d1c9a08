// ReadExports.cpp: the card's data exports: a card's zone, bar codes and stripe fields read
// through the library's one reader; nothing here lets an exception out.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "core/CueNames.h"
#include "imaging/CardInPhoto.h"
#include "platform/Log.h"
#include "reading/CardData.h"
#include "reading/CardNumbers.h"
#include "rlx420.h"

namespace {

static_assert(rlx::reading::kMaxFacePixels == RLX420_FACE_MAX_PIXELS);

bool faceOf(const RLX420Face &in, std::optional<rlx::reading::FaceImage> &out) {
    if (in.pixels == nullptr) return true;
    if (in.width <= 0 || in.height <= 0 || (in.bytesPerPixel != 1 && in.bytesPerPixel != 3) ||
        static_cast<long long>(in.width) * in.height > rlx::reading::kMaxFacePixels ||
        (in.dpi != 0 && (in.dpi < rlx::reading::kLeastDpi || in.dpi > rlx::reading::kMostDpi)))
        return false;
    out = rlx::reading::FaceImage{in.pixels, in.width, in.height, in.bytesPerPixel, in.dpi};
    return true;
}

/// A face of unknown resolution that shows a card lying in a larger picture is read as that card,
/// cut out and measured by its length; \p kept holds its pixels.
void cardOutOfPicture(std::optional<rlx::reading::FaceImage> &face,
                      std::optional<rlx::imaging::CardCutOut> &kept) {
    if (!face || face->dpi != 0) return;
    kept = rlx::imaging::cardInPhoto(
        rlx::imaging::FaceView{face->pixels, face->width, face->height, face->bytesPerPixel});
    if (kept)
        face = rlx::reading::FaceImage{kept->pixels.data(), kept->width, kept->height,
                                       kept->bytesPerPixel, kept->dpi};
}

void copyText(char *to, std::size_t size, const std::string &text) {
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

/// The chip's texts end within their arrays, whatever the host left there.
std::optional<std::string> boundedText(const char *text, std::size_t size) {
    const auto length = static_cast<std::size_t>(std::find(text, text + size, '\0') - text);
    if (length == 0) return std::nullopt;
    return std::string(text, length);
}

rlx::reading::ChipRead chipOf(const RLX420Chip &chip) {
    rlx::reading::ChipRead read;
    read.result = chip.result;
    read.identity = chip.identity != 0;
    if (read.identity) read.record.assign(chip.record, chip.record + RLX420_ID_RECORD_BYTES);
    if (chip.samResult == RLX420_OK) read.sam = boundedText(chip.sam, sizeof chip.sam);
    read.photo = boundedText(chip.photo, sizeof chip.photo);
    return read;
}

void summarise(const rlx::reading::CardData &card, RLX420CardData &data) {
    if (card.zone) {
        data.zoneFound = 1;
        data.zoneValid = card.zone->valid ? 1 : 0;
        copyText(data.zoneFormat, sizeof data.zoneFormat,
                 rlx::reading::zoneFormatName(card.zone->format));
        data.zoneFace = card.zoneFace == "front" ? RLX420_FACE_FRONT : RLX420_FACE_BACK;
        data.zoneLineCount = static_cast<int>(std::min<std::size_t>(3, card.zone->lines.size()));
        for (int l = 0; l < data.zoneLineCount; ++l)
            copyText(data.zoneLines[l], sizeof data.zoneLines[l], card.zone->lines[l]);
    }
    data.barcodeCount = static_cast<int>(card.barcodes.size());
    for (const auto &barcode : card.barcodes)
        data.aamvaFound = data.aamvaFound || barcode.aamva.has_value();
    data.stripeParsed = card.track1 || card.track2 ? 1 : 0;
    for (const auto &check : card.crossChecks)
        data.sourcesDisagree = data.sourcesDisagree || !check.differ.empty();
}

}  // namespace

extern "C" {

RLX420_API int IO_ReadCardData(const RLX420ReadRequest *request, RLX420CardData *data) {
    if (data == nullptr) return RLX420_E_INVALID;
    // Cleared before anything is refused: IO_FreeCardData() follows every call, failed or not.
    // What a former call left is not freed (a host's own struct may hold anything there).
    if (data->size < sizeof(RLX420CardData)) {
        if (data->size >= offsetof(RLX420CardData, jsonLength) + sizeof data->jsonLength) {
            data->json = nullptr;
            data->jsonLength = 0;
        }
        return RLX420_E_INVALID;
    }
    const unsigned int size = data->size;
    std::memset(data, 0, sizeof *data);
    data->size = size;
    // A request sized before orientationCue is whole without it, and one sized before chip
    // without the chip: each member is read only when the request reaches past it.
    constexpr std::size_t kFirstSize = offsetof(RLX420ReadRequest, orientationCue);
    if (request == nullptr || request->size < kFirstSize) return RLX420_E_INVALID;
    const int scanCue = request->size >= offsetof(RLX420ReadRequest, orientationCue) + sizeof(int)
                            ? request->orientationCue
                            : RLX420_CUE_NONE;
    try {
        rlx::reading::CardInput input;
        if (!faceOf(request->front, input.front) || !faceOf(request->back, input.back))
            return RLX420_E_INVALID;
        std::optional<rlx::imaging::CardCutOut> frontCard, backCard;
        cardOutOfPicture(input.front, frontCard);
        cardOutOfPicture(input.back, backCard);
        if (request->tracks != nullptr)
            for (int t = 0; t < RLX420_TRACKS; ++t) {
                const RLX420Track &track = request->tracks[t];
                if (track.result == RLX420_OK)
                    input.tracks[t] =
                        std::string(reinterpret_cast<const char *>(track.data),
                                    std::min<unsigned>(track.length, RLX420_TRACK_MAX_BYTES));
            }
        const RLX420Chip *chip =
            request->size >= sizeof(RLX420ReadRequest) ? request->chip : nullptr;
        if (chip != nullptr) {
            if (chip->size < sizeof(RLX420Chip)) return RLX420_E_INVALID;
            input.chip = chipOf(*chip);
        } else if (request->identity != nullptr) {
            // How its read went is not known here, nor whether its photo was decoded.
            input.chip = rlx::reading::ChipRead{
                RLX420_E_DECODER,
                true,
                {request->identity, request->identity + RLX420_ID_RECORD_BYTES},
                std::nullopt,
                std::nullopt,
                false};
        }
        rlx::reading::CardData card = rlx::reading::readCard(input);
        // What decided the scan's way up stays what decided it; the reading names its own cue
        // only where the scan had none.
        if (const char *cue = rlx::core::cueName(scanCue)) card.orientationCue = cue;
        summarise(card, *data);
        const std::string json = rlx::reading::cardDataJson(card, request->unmasked != 0);
        data->json = static_cast<char *>(std::malloc(json.size() + 1));
        if (data->json == nullptr) return RLX420_E_UNIT;
        std::memcpy(data->json, json.c_str(), json.size() + 1);
        data->jsonLength = json.size();
        return RLX420_OK;
    } catch (const std::exception &error) {
        rlx::log::error(rlx::log::Category::Imaging, "reading the card's data failed: %s",
                        error.what());
    } catch (...) {
        rlx::log::error(rlx::log::Category::Imaging, "reading the card's data failed");
    }
    return RLX420_E_UNIT;
}

RLX420_API void IO_FreeCardData(RLX420CardData *data) {
    if (data == nullptr) return;
    std::free(data->json);
    data->json = nullptr;
    data->jsonLength = 0;
}

RLX420_API int IO_MaskCardNumbers(const char *text, char *masked, unsigned int size) {
    if (text == nullptr || (masked == nullptr && size != 0)) return RLX420_E_INVALID;
    try {
        const std::string shown = rlx::reading::maskCardNumbers(text);
        if (size > 0) copyText(masked, size, shown);
        return static_cast<int>(std::min<std::size_t>(shown.size(), INT32_MAX));
    } catch (...) {
        return RLX420_E_INVALID;
    }
}

}  // extern "C"
