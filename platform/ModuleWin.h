// ModuleWin.h: where the library's own file lies on Windows, for what ships beside it.
#pragma once

#include <filesystem>

namespace rlx::platform {

/// \brief The directory of the module that holds this code: rlx420.dll, or the program the
/// library is linked into; empty when Windows cannot tell.
std::filesystem::path moduleDirectory();

}  // namespace rlx::platform
