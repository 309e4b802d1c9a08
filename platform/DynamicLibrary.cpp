// DynamicLibrary.cpp: dlopen/dlsym behind an RAII owner, and the system directory.
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

#include "platform/Log.h"

namespace rlx::platform {

std::filesystem::path systemDirectory() {
    if (const char *dir = std::getenv("RLX420_SYSTEM_DIR"); dir != nullptr && dir[0] != '\0')
        return dir;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&systemDirectory), &info) != 0 &&
        info.dli_fname != nullptr) {
        std::error_code error;
        auto self = std::filesystem::canonical(info.dli_fname, error);
        if (!error) return self.parent_path();
    }
    return ".";
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::loadCompanion(const std::string &name) {
    const std::string file = "lib" + name + ".so";
    const std::filesystem::path beside = systemDirectory() / file;
    const char *override = std::getenv("RLX420_SYSTEM_DIR");
    if (override != nullptr && override[0] != '\0') return load(beside);
    // Installed, companions are plugins kept out of the directories the linker searches, where
    // an unversioned library does not belong; in the build tree they sit beside the library.
    std::error_code error;
    const std::filesystem::path installed = beside.parent_path() / kCompanionSubdirectory / file;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return load(installed);
    return load(beside);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::filesystem::path &path) {
    // An absolute path keeps dlopen away from LD_LIBRARY_PATH and the search path.
    const auto full = std::filesystem::absolute(path);
    void *handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        log::debug(log::Category::Platform, "cannot load %s: %s", full.c_str(),
                   why != nullptr ? why : "unknown error");
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    dlclose(handle_);
}

void *DynamicLibrary::symbol(const char *name) const {
    return dlsym(handle_, name);
}

}  // namespace rlx::platform
