// ImageFiles.cpp: PNG through libpng, BMP as the library's rows, JPEG through BmpToJpeg.
#include "cli/ImageFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/BmpWriter.h"
#include "cli/PngWriter.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
// The shipped companion reads this as its JPEG quality.
constexpr int kJpegQuality = 90;

const char *const kSpaceHint = "check that the directory is writable and has room";

/// Removes a temporary file on every way out, unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) { std::remove(path_.c_str()); }
    ~TempFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &path() const { return path_; }
    /// \return an empty string, or why the rename failed.
    std::string renameTo(const std::string &target) {
        if (std::rename(path_.c_str(), target.c_str()) != 0)
            return "cannot rename " + path_ + " to " + target + ": " + std::strerror(errno);
        path_.clear();
        return {};
    }

private:
    std::string path_;
};

WriteError viaBmp(const std::string &path, const std::vector<unsigned char> &pixels,
                  const SideImages &images) {
    TempFile temp(path + ".part");
    std::string error = writeBmp(temp.path(), pixels, images.width, images.rows,
                                 images.bytesPerPixel, images.dotsPerInch);
    if (error.empty()) error = temp.renameTo(path);
    return {error, error.empty() ? "" : kSpaceHint};
}

WriteError viaJpeg(const std::string &path, const std::vector<unsigned char> &pixels,
                   const SideImages &images) {
    // The companion writes its JPEG beside the bitmap, under the bitmap's name with ".jpg".
    TempFile bitmap(path + ".part.bmp");
    TempFile jpeg(std::filesystem::path(bitmap.path()).replace_extension(".jpg").string());
    if (std::string error = writeBmp(bitmap.path(), pixels, images.width, images.rows,
                                     images.bytesPerPixel, images.dotsPerInch);
        !error.empty())
        return {error, kSpaceHint};
    switch (BmpToJpeg(bitmap.path().c_str(), kJpegQuality)) {
        case RLX420_JPEG_OK:
            break;
        case RLX420_JPEG_NO_LIBRARY:
            return {"the JPEG companion libMQV210Jpeg.so could not be loaded",
                    "install it beside librlx420.so or in its rlx420/ directory, point "
                    "RLX420_SYSTEM_DIR at its directory, "
                    "or use --format png"};
        case RLX420_JPEG_NO_INPUT:
            return {"the bitmap for " + path + " could not be read back", kSpaceHint};
        default:
            return {"the JPEG companion failed to convert " + path,
                    "reinstall rlx420, or use --format png"};
    }
    // The library does not look at the companion's own answer: the file tells.
    std::error_code ec;
    if (std::filesystem::file_size(jpeg.path(), ec) == 0 || ec)
        return {"the JPEG companion wrote no JPEG for " + path, kSpaceHint};
    if (std::string error = jpeg.renameTo(path); !error.empty()) return {error, kSpaceHint};
    return {};
}
}  // namespace

const char *extensionOf(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "png";
        case ImageFormat::Jpeg:
            return "jpg";
        case ImageFormat::Bmp:
            return "bmp";
    }
    return "png";
}

WriteError writeSide(const std::string &path, const std::vector<unsigned char> &pixels,
                     const SideImages &images, ImageFormat format) {
    switch (format) {
        case ImageFormat::Bmp:
            return viaBmp(path, pixels, images);
        case ImageFormat::Jpeg:
            return viaJpeg(path, pixels, images);
        case ImageFormat::Png:
            break;
    }
    const std::string error = writeBottomUpPng(path, pixels, images.width, images.rows,
                                               images.bytesPerPixel, images.dotsPerInch);
    return {error, error.empty() ? "" : kSpaceHint};
}

WriteError writeTextFile(const std::string &path, const std::string &text) {
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    TempFile temp(path + ".part");
    std::unique_ptr<std::FILE, Closer> out(std::fopen(temp.path().c_str(), "w"));
    if (!out) return {"cannot create " + temp.path() + ": " + std::strerror(errno), kSpaceHint};
    const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    if (std::fclose(out.release()) != 0 || !written)
        return {"cannot write " + temp.path(), kSpaceHint};
    if (std::string error = temp.renameTo(path); !error.empty()) return {error, kSpaceHint};
    return {};
}

}  // namespace rlx::cli
