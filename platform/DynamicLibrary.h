// DynamicLibrary.h: companion libraries loaded by full path from the system directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/CallingConvention.h"

namespace rlx::platform {

/// \brief The directory companion libraries are loaded from: RLX420_SYSTEM_DIR, else the
/// directory librlx420.so itself was loaded from.
std::filesystem::path systemDirectory();

/// \brief The directory below the library's own where installs keep its companions
/// ("rlx420"), out of the linker's search path.
inline constexpr const char *kCompanionSubdirectory = "rlx420";

/// \brief Owns one dlopen handle; the library is released when the object goes.
class DynamicLibrary {
public:
    /// \brief Loads "lib<name>.so" from systemDirectory() by its full path (never through the
    /// search path); without RLX420_SYSTEM_DIR, a companion that is not beside the library is
    /// taken from its kCompanionSubdirectory. Returns nullptr when it cannot be loaded.
    static std::unique_ptr<DynamicLibrary> loadCompanion(const std::string &name);
    /// \brief Loads the library at exactly \p path.
    static std::unique_ptr<DynamicLibrary> load(const std::filesystem::path &path);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    /// \brief Looks up an entry point by name; nullptr when it is missing.
    void *symbol(const char *name) const;

    template <typename Function>
    Function function(const char *name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    explicit DynamicLibrary(void *handle) : handle_(handle) {}
    void *handle_;
};

}  // namespace rlx::platform
