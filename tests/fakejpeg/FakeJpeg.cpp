// FakeJpeg.cpp: a companion JPEG library that lacks its entry point, throws from it, or records
// the arguments it was called with (chosen at build time).
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#define FAKEJPEG_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(FAKEJPEG_NOENTRY)

// Some other entry point, so the library loads but has no ConvertBmpToJpeg.
FAKEJPEG_EXPORT int ConvertBmpToPng(const char *, int) {
    return 1;
}

#elif defined(FAKEJPEG_THROWING)

FAKEJPEG_EXPORT int ConvertBmpToJpeg(const char *, int) {
    throw std::runtime_error("fake conversion fault");
}

#elif defined(FAKEJPEG_RECORDING)

// Writes "<path>\n<param>\n" to the file named by RLX420_FAKEJPEG_RECORD, then reports failure.
FAKEJPEG_EXPORT int ConvertBmpToJpeg(const char *path, int param) {
    const char *record = std::getenv("RLX420_FAKEJPEG_RECORD");
    if (record == nullptr) return 0;
    if (std::FILE *out = std::fopen(record, "w")) {
        std::fprintf(out, "%s\n%d\n", path, param);
        std::fclose(out);
    }
    return 0;
}

#endif
