// IdentityText.h: the text fields of an identity-card record, as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rlx::session {

/// \brief Field \p field (RLX420_ID_NAME …) of a record as UTF-8, trailing blanks dropped;
/// nullopt for a field that does not exist.
std::optional<std::string> identityText(const std::uint8_t *record, int field);

/// \brief The field's name ("name", "birth date", …); nullptr for a field that does not exist.
const char *identityFieldName(int field);

/// \brief The length of the longest start of \p text, at most \p limit bytes, that does not
/// end inside a UTF-8 character.
std::size_t utf8Prefix(const std::string &text, std::size_t limit);

}  // namespace rlx::session
