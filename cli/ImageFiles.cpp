// ImageFiles.cpp: PNG through libpng, JPEG through libjpeg-turbo, BMP written here; every file
// written aside and moved into place.
#include "cli/ImageFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/BmpWriter.h"
#include "frontend/JpegWriter.h"
#include "frontend/PngWriter.h"

namespace rlx::cli {

namespace {
const char *const kSpaceHint = "check that the directory is writable and has room";

/// A file of the tool's own beside a target, removed on every way out unless it was moved into
/// place. It is created exclusively under a name nobody else has, so no file of anyone's, a
/// leftover of an earlier run included, is ever written over or removed.
class TempFile {
public:
    /// \brief Creates "TARGET.part-PID-N" + \p suffix; path() is empty when it could not.
    TempFile(const std::string &target, const std::string &suffix) {
        const std::string base = target + ".part-" + std::to_string(::getpid()) + "-";
        for (int n = 0; n < 100; ++n) {
            const int error = create(base + std::to_string(n) + suffix);
            if (error != EEXIST) return;  // made, or failed for a reason another name won't fix
        }
    }
    ~TempFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &path() const { return path_; }
    /// \brief Why it could not be created, for a message.
    std::string failure(const std::string &target) const {
        return "cannot create a temporary file beside " + target + ": " + error_;
    }

    /// \return an empty string, or why the file could not take \p target's name.
    std::string moveTo(const std::string &target, bool overwrite) {
        if (!overwrite) {
            // A hard link never replaces a file, so a file that appeared since the names were
            // chosen survives too.
            if (::link(path_.c_str(), target.c_str()) == 0) {
                std::remove(path_.c_str());
                path_.clear();
                return {};
            }
            if (errno == EEXIST) return target + " exists already";
            // File systems without hard links: the check and the rename are apart, but the names
            // were chosen free just before.
            std::error_code ec;
            if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
                return target + " exists already";
        }
        if (std::rename(path_.c_str(), target.c_str()) != 0)
            return "cannot rename " + path_ + " to " + target + ": " + std::strerror(errno);
        path_.clear();
        return {};
    }

private:
    /// \return 0, or the errno value of the failure.
    int create(const std::string &name) {
        // Mode 0666 as any new file: the umask decides, as for the files other programs make.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            error_ = std::strerror(error);
            return error;
        }
        ::close(fd);
        path_ = name;
        return 0;
    }

    std::string path_;
    std::string error_;
};

WriteError moved(TempFile &temp, const std::string &path, bool overwrite) {
    const std::string error = temp.moveTo(path, overwrite);
    if (error.empty()) return {};
    return {error,
            error.ends_with("exists already") ? "choose another --name, or --force" : kSpaceHint};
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

WriteError writeFace(const std::string &path, const frontend::FaceImage &face, ImageFormat format,
                     bool overwrite) {
    TempFile temp(path, "");
    if (temp.path().empty()) return {temp.failure(path), kSpaceHint};
    const std::string error = format == ImageFormat::Bmp    ? writeBmp(temp.path(), face)
                              : format == ImageFormat::Jpeg ? frontend::writeJpeg(temp.path(), face)
                                                            : frontend::writePng(temp.path(), face);
    if (!error.empty()) return {error, kSpaceHint};
    return moved(temp, path, overwrite);
}

WriteError writeTextFile(const std::string &path, const std::string &text, bool overwrite) {
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    TempFile temp(path, "");
    if (temp.path().empty()) return {temp.failure(path), kSpaceHint};
    std::unique_ptr<std::FILE, Closer> out(std::fopen(temp.path().c_str(), "w"));
    if (!out) return {"cannot create " + temp.path() + ": " + std::strerror(errno), kSpaceHint};
    const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    if (std::fclose(out.release()) != 0 || !written)
        return {"cannot write " + temp.path(), kSpaceHint};
    return moved(temp, path, overwrite);
}

}  // namespace rlx::cli
