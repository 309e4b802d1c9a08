// fuzz_jpeg_companion.cpp: the companion JPEG library's entry point on bitmap files of any
// content.
#include <cstdint>
#include <string>

#include "FuzzTemp.h"

extern "C" int ConvertBmpToJpeg(const char *path, int quality);

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    rlx::fuzz::useScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::string path = (rlx::fuzz::useScratchDirectory() / "card.bmp").string();
    rlx::fuzz::writeScratchFile(path, {data, size});
    ConvertBmpToJpeg(path.c_str(), 75);
    return 0;
}
