// ConvertBmpToJpeg.cpp: the companion JPEG library's one entry point: bitmap file in, JPEG file
// next to it out. This library is a product of its own, loaded by the scanner library at run
// time; it links nothing of that library and does its file access itself (FileIo).
#include <exception>
#include <filesystem>
#include <string>

#include "Bitmap.h"
#include "FileIo.h"
#include "JpegEncoder.h"

namespace {

constexpr int kDefaultQuality = 90;
constexpr int kConverted = 1;
constexpr int kRefused = 0;

int qualityFrom(int param) {
    return param >= 1 && param <= 100 ? param : kDefaultQuality;
}

/// "scans/card.bmp" becomes "scans/card.jpg"; a name without an extension gains one.
std::string jpegPathFor(const std::string &bitmapPath) {
    return std::filesystem::path(bitmapPath).replace_extension(".jpg").string();
}

int convert(const char *path, int param) {
    if (path == nullptr || path[0] == '\0') return kRefused;
    const std::string bitmapPath(path);
    const std::string jpegPath = jpegPathFor(bitmapPath);
    // A bitmap already named ".jpg" would be replaced by its own conversion.
    if (jpegPath == bitmapPath) return kRefused;

    const auto bytes = rlx::jpeg::readWholeFile(bitmapPath);
    if (!bytes) return kRefused;
    const auto image = rlx::jpeg::readBitmap(*bytes);
    if (!image) return kRefused;

    rlx::jpeg::AtomicOutputFile out(jpegPath);
    if (out.stream() == nullptr || !rlx::jpeg::encodeJpeg(*image, qualityFrom(param), out.stream()))
        return kRefused;
    return out.commit() ? kConverted : kRefused;
}

}  // namespace

/// \brief Converts the bitmap at \p path to a baseline JPEG beside it (same name, ".jpg").
/// \param quality JPEG quality 1 to 100; any other value means 90.
/// \return 1 when the JPEG was written whole, 0 when the bitmap was refused or writing failed
/// (no JPEG, and no partial one, is left then).
#if defined(_WIN32)
// A Windows DLL's entry point: __stdcall, exported undecorated by MQV210Jpeg.def.
#define CONVERT_EXPORT extern "C" __stdcall
#else
#define CONVERT_EXPORT extern "C" __attribute__((visibility("default")))
#endif
CONVERT_EXPORT int ConvertBmpToJpeg(const char *path, int quality) {
    try {
        return convert(path, quality);
    } catch (...) {
        return kRefused;  // out of memory for a huge bitmap, most likely
    }
}
