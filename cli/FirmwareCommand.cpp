// FirmwareCommand.cpp: checks a firmware image, then sends it to the unit in pieces it accepts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "frontend/SafeText.h"

namespace rlx::cli {

namespace {
/// Reads the whole image before the unit is even opened: a file that is missing, not a file,
/// unreadable or empty must leave the unit's firmware alone.
int loadImage(const std::string &path, std::vector<unsigned char> &image) {
    // The checks run from the path to the content, so the message names the first thing wrong.
    // Each failure is a usage error, since it is the argument that has to change.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        return fail(kExitUsage, "the firmware file " + path + " does not exist", "check its name");
    // The status follows links, so a link to a regular file is accepted, while a directory or a
    // device is not.
    if (!std::filesystem::is_regular_file(status))
        return fail(kExitUsage, path + " is not a firmware file", "name the image file itself");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(kExitUsage,
                    "cannot read the firmware file " + path + ": " + std::strerror(errno),
                    "check its permissions");
    // The stream is binary and read through its buffer, so no byte is translated or skipped as
    // white space; the image has to reach the unit unchanged.
    image.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad())
        return fail(kExitUsage,
                    "cannot read the firmware file " + path + ": " + std::strerror(errno),
                    "check the file and the disk");
    if (image.empty())
        return fail(kExitUsage, "the firmware file " + path + " is empty",
                    "use a complete firmware image");
    return kExitDone;
}

int program(const std::vector<unsigned char> &image) {
    InterruptGuard guard;
    if (const int r = IO_StartProg(); r != RLX420_OK)
        return fail(kExitFailed, "the unit refused to start programming (" + statusText(r) + ")",
                    later("try rlx420 reset, then again"));
    {
        ProgressBar bar("programming", image.size(), "bytes");
        for (std::size_t at = 0; at < image.size(); at += RLX420_PROG_DATA_MAX_BYTES) {
            if (interrupted()) {
                // Ending the session lets the unit judge, and refuse, the incomplete image.
                IO_StopProg();
                return fail(kExitInterrupted,
                            "programming interrupted after " + std::to_string(at) + " of " +
                                std::to_string(image.size()) + " bytes",
                            later("check the unit with rlx420 version and program it again"));
            }
            const auto count = static_cast<unsigned>(
                std::min<std::size_t>(RLX420_PROG_DATA_MAX_BYTES, image.size() - at));
            if (const int r = IO_ProgData(image.data() + at, count); r != RLX420_OK) {
                IO_StopProg();
                return fail(kExitFailed,
                            "the unit refused the data at byte " + std::to_string(at) + " (" +
                                statusText(r) + ")",
                            "check that the file is an image for this unit");
            }
            bar.update(at + count);
        }
    }
    if (const int r = IO_StopProg(); r != RLX420_OK)
        return fail(kExitFailed, "the unit rejected the image (" + statusText(r) + ")",
                    "check that the file is a complete image for this unit");
    char version[RLX420_VERSION_BYTES + 1] = {};
    if (IO_GetVersion(version) != RLX420_OK)
        return fail(kExitFailed, "the unit stopped answering while it was programmed",
                    later("check the cable, then program it again"));
    std::printf("programmed %zu bytes; the unit now reports: %s\n", image.size(),
                frontend::safeText(version).c_str());
    return kExitDone;
}
}  // namespace

// Does not open the unit itself: the caller must have done so.
int programFirmware(const std::string &imagePath) {
    std::vector<unsigned char> image;
    if (const int r = loadImage(imagePath, image); r != kExitDone) return r;
    return program(image);
}

void addFirmwareCommand(CLI::App &app, Options &options) {
    static std::string imagePath;
    auto *firmware = app.add_subcommand("firmware", "program the unit with a firmware image");
    firmware->add_option("image", imagePath, "firmware image file")->required();
    firmware->callback([&options] {
        std::vector<unsigned char> image;
        options.exitCode = loadImage(imagePath, image);
        // onUnit sets the exit code anew, so it is called only after a good load; otherwise the
        // load's failure would be lost. It runs the job before it returns, which makes the
        // reference to the local image valid.
        if (options.exitCode == kExitDone) onUnit(options, [&image] { return program(image); });
    });
}

}  // namespace rlx::cli
