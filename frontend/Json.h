// Json.h: the JSON the frontends hand on (the tool prints it, the web service serves it).
#pragma once

#include <nlohmann/json.hpp>

namespace rlx::frontend {

using Json = nlohmann::json;

}  // namespace rlx::frontend
