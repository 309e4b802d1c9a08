// DynamicLibraryWin.cpp: companion DLLs loaded by full path from the Windows system directory.
#include <windows.h>

#include <cstdlib>

#include "platform/DynamicLibrary.h"
#include "platform/Log.h"

namespace rlx::platform {

std::filesystem::path systemDirectory() {
    // Tests put their companions in a directory of their own; hosts never set it.
    if (const char *dir = std::getenv("RLX420_SYSTEM_DIR"); dir != nullptr && dir[0] != '\0')
        return dir;
    char dir[MAX_PATH + 1];
    const UINT length = ::GetSystemDirectoryA(dir, sizeof dir);
    if (length == 0 || length >= sizeof dir) return ".";
    return std::string(dir, length);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::loadCompanion(const std::string &name) {
    return load(systemDirectory() / (name + ".dll"));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::filesystem::path &path) {
    // A full path keeps LoadLibraryA from searching the current directory and the PATH.
    const std::string full = std::filesystem::absolute(path).string();
    HMODULE handle = ::LoadLibraryA(full.c_str());
    if (handle == nullptr) {
        log::debug(log::Category::Platform, "cannot load %s: error %lu", full.c_str(),
                   ::GetLastError());
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void *DynamicLibrary::symbol(const char *name) const {
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace rlx::platform
