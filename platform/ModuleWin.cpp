// ModuleWin.cpp: the library's own directory, asked of the loader by an address inside it.
#include "platform/ModuleWin.h"

#include <windows.h>

#include <string>

namespace rlx::platform {

std::filesystem::path moduleDirectory() {
    HMODULE module = nullptr;
    // By address, not by name: the DLL may have been renamed, or linked into a program.
    if (!::GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&moduleDirectory), &module))
        return {};
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Cut to fit: the buffer was too small for a long path.
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

}  // namespace rlx::platform
