// Assets.h: the kiosk page and the client module, built into the program so that the service
// started from the build tree or installed serves the same files.
#pragma once

#include <cstddef>
#include <string_view>

namespace rlx::web {

struct Asset {
    std::string_view path;
    std::string_view contentType;
    std::string_view body;
};

/// \brief The asset served at \p path, or null.
const Asset *findAsset(std::string_view path);

}  // namespace rlx::web
