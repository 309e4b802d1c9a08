// FirmwareCommand.cpp: sends a firmware image to the unit in pieces the unit accepts.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/Commands.h"
#include "rlx420.h"

namespace rlx::cli {

int programFirmware(const std::string &imagePath) {
    std::ifstream in(imagePath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "rlx420: cannot read %s\n", imagePath.c_str());
        return 2;
    }
    const std::vector<unsigned char> image{std::istreambuf_iterator<char>(in), {}};
    if (const int r = IO_StartProg(); r != 0) {
        std::fprintf(stderr, "rlx420: the unit refused to start programming (status %d)\n", r);
        return 1;
    }
    for (std::size_t at = 0; at < image.size(); at += RLX420_PROG_DATA_MAX_BYTES) {
        const auto count =
            static_cast<unsigned>(std::min<std::size_t>(RLX420_PROG_DATA_MAX_BYTES, image.size() - at));
        if (const int r = IO_ProgData(image.data() + at, count); r != 0) {
            std::fprintf(stderr, "rlx420: the unit refused the data at byte %zu (status %d)\n", at, r);
            IO_StopProg();
            return 1;
        }
    }
    if (const int r = IO_StopProg(); r != 0) {
        std::fprintf(stderr, "rlx420: the unit rejected the image (status %d)\n", r);
        return 1;
    }
    char version[RLX420_VERSION_BYTES + 1] = {};
    IO_GetVersion(version);
    std::printf("programmed %zu bytes; the unit now reports: %s\n", image.size(), version);
    return 0;
}

}  // namespace rlx::cli
