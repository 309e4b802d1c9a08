// ImageUtils.cpp: resolution halving and JPEG conversion.
#include "imaging/ImageUtils.h"

#include <cstddef>
#include <cstring>
#include <exception>

#include "platform/DynamicLibrary.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace rlx::imaging {
namespace {

/// Bytes per pixel, indexed by the kind flag: 0 gray, 1 colour (three components side by side).
constexpr std::size_t kBytesPerPixel[] = {1, 3};
constexpr std::uint32_t kKindCount = sizeof(kBytesPerPixel) / sizeof(kBytesPerPixel[0]);

constexpr std::int32_t kCalled = 0;
constexpr std::int32_t kLibraryMissing = -1;
constexpr std::int32_t kCannotOpen = -2;
constexpr std::int32_t kConversionFailed = -3;

constexpr const char *kJpegLibrary = "MQV210Jpeg";
constexpr const char *kJpegEntryPoint = "ConvertBmpToJpeg";
using ConvertBmpToJpegFn = int(RLX_STDCALL *)(const char *path, int param);

}  // namespace

std::int32_t Dpi600To300(const std::uint8_t *source, std::uint8_t *destination, std::int32_t width,
                         std::int32_t height, std::int32_t kind) {
    // Hosts pass the flag in a wider integer; only its low byte has ever counted.
    const std::uint32_t flag = static_cast<std::uint32_t>(kind) & 0xFFu;
    if (flag >= kKindCount) return 0;
    const std::size_t pixelBytes = kBytesPerPixel[flag];

    // Hosts size their buffers to this: the last destination row and the last pixel of every
    // row are left as the caller had them, so one row and one pixel fewer are copied.
    const std::int64_t halfWidth = width / 2;
    const std::int64_t halfHeight = height / 2;
    const std::int64_t rowsCopied = halfHeight - 1;
    const std::int64_t pixelsCopied = halfWidth - 1;
    if (rowsCopied <= 0 || pixelsCopied <= 0) return 1;
    if (source == nullptr || destination == nullptr) return 0;

    const std::size_t sourceRowBytes = static_cast<std::size_t>(width) * pixelBytes;
    const std::size_t destinationRowBytes = static_cast<std::size_t>(halfWidth) * pixelBytes;
    const auto pixels = static_cast<std::size_t>(pixelsCopied);
    for (std::int64_t row = 0; row < rowsCopied; ++row) {
        const std::uint8_t *from = source + static_cast<std::size_t>(row) * 2 * sourceRowBytes;
        std::uint8_t *to = destination + static_cast<std::size_t>(row) * destinationRowBytes;
        if (pixelBytes == 1) {
            for (std::size_t i = 0; i < pixels; ++i) to[i] = from[2 * i];
        } else {
            // Whole pixels, so the components of neighbouring pixels never mix.
            for (std::size_t i = 0; i < pixels; ++i)
                std::memcpy(to + i * pixelBytes, from + 2 * i * pixelBytes, pixelBytes);
        }
    }
    return 1;
}

std::int32_t BmpToJpeg(const char *bmpPath, std::int32_t param) {
    // Opening proves the file is there and readable; the companion library does the reading.
    if (bmpPath == nullptr || !platform::isReadable(bmpPath)) return kCannotOpen;

    // Loaded for this call only and released on every way out, so a new library in the system
    // directory is picked up by the next conversion.
    const auto library = platform::DynamicLibrary::loadCompanion(kJpegLibrary);
    if (!library) return kLibraryMissing;
    const auto convert = library->function<ConvertBmpToJpegFn>(kJpegEntryPoint);
    if (convert == nullptr) {
        log::debug(log::Category::Imaging, "%s has no entry point %s", kJpegLibrary,
                   kJpegEntryPoint);
        return kConversionFailed;
    }
    try {
        // The companion's own result is not examined: hosts know 0 as "the conversion ran".
        const int converted = convert(bmpPath, param);
        log::debug(log::Category::Imaging, "%s answered %d for %s", kJpegEntryPoint, converted,
                   bmpPath);
    } catch (const std::exception &error) {
        log::debug(log::Category::Imaging, "%s failed: %s", kJpegEntryPoint, error.what());
        return kConversionFailed;
    } catch (...) {
        log::debug(log::Category::Imaging, "%s failed", kJpegEntryPoint);
        return kConversionFailed;
    }
    return kCalled;
}

}  // namespace rlx::imaging
