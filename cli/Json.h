// Json.h: the one JSON object a command prints on standard output with --json.
#pragma once

#include "frontend/Json.h"

namespace rlx::cli {

using frontend::Json;

/// \brief Prints \p object on standard output, with text from the unit that is not UTF-8
/// replaced rather than refused.
void printJson(const Json &object);

}  // namespace rlx::cli
