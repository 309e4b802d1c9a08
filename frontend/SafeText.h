// SafeText.h: text from a card made safe to show: a card can carry any bytes, escape sequences
// that would drive the terminal included.
#pragma once

#include <string>
#include <string_view>

namespace rlx::frontend {

/// \brief \p bytes with every character a terminal would act on shown escaped: control
/// characters (C0 and DEL as \xNN, C1 as \u0080..\u009f), the direction marks and overrides that
/// reorder what is shown (\u202e and the like), and bytes that are not UTF-8 (\xNN); a backslash
/// becomes \\, so every escape reads back one way. Printable ASCII and other UTF-8 characters
/// stay as they are.
std::string safeText(std::string_view bytes);

/// \brief JSON text (UTF-8, as a JSON writer leaves it) with the characters safeText() escapes
/// beyond C0 (C1 controls, direction marks and overrides) written as JSON's \uXXXX escapes:
/// the same values for a reader of the JSON, nothing active for a terminal.
std::string jsonSafe(std::string_view json);

}  // namespace rlx::frontend
