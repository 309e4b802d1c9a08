// Json.cpp: JSON output.
#include "cli/Json.h"

#include <cstdio>

#include "frontend/SafeText.h"

namespace rlx::cli {

void printJson(const Json &object) {
    const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace);
    // Card texts inside may hold what would drive a terminal: escaped the JSON way.
    std::printf("%s\n", frontend::jsonSafe(text).c_str());
}

}  // namespace rlx::cli
