// PhotoDecoder.cpp: the call into the card issuer's photo-decoder library.
#include "rfid/PhotoDecoder.h"

#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/Log.h"

namespace rlx {

namespace {
constexpr const char *kDecoderLibrary = "MQV210WBMP";
constexpr const char *kDecoderEntry = "GetBmp";
// The decoder's own mode argument; the library always asks for this one.
constexpr int kDecoderMode = 1;

using GetBmpFunction = int(RLX_STDCALL *)(const char *path, int mode);
}  // namespace

int decodePhoto(const std::filesystem::path &photoFile) {
    // Loaded by its full path in the system directory only, and released when this returns.
    const auto library = platform::DynamicLibrary::loadCompanion(kDecoderLibrary);
    if (!library) {
        log::debug(log::Category::Rfid, "photo decoder library not available");
        return 0;
    }
    const auto getBmp = library->function<GetBmpFunction>(kDecoderEntry);
    if (getBmp == nullptr) {
        log::debug(log::Category::Rfid, "photo decoder library has no %s", kDecoderEntry);
        return 0;
    }
    const std::string path = photoFile.string();
    const int answer = getBmp(path.c_str(), kDecoderMode);
    log::debug(log::Category::Rfid, "photo decoder answered %d for %s", answer, path.c_str());
    return answer;
}

}  // namespace rlx
