// Json.cpp: JSON output.
#include "cli/Json.h"

#include <cstdio>

namespace rlx::cli {

void printJson(const Json &object) {
    const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

}  // namespace rlx::cli
