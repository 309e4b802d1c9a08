// Aamva.h: the AAMVA driving-licence and identity-card payload of a PDF417 symbol.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rlx::reading {

/// \brief A subfile kept as it stands (a jurisdiction's own "Z?" subfile).
struct AamvaSubfile {
    std::string type;  ///< two letters
    std::string text;  ///< its elements, as in the payload
};

/// \brief The holder's fields of the DL or ID subfile; empty where the payload has none.
struct AamvaFields {
    std::optional<std::string> documentNumber, familyName, givenNames, birthDate, issueDate,
        expiryDate, sex, address;
};

/// \brief A parsed payload.
struct Aamva {
    int version = 0;      ///< the standard's version, 1 to 10 (0 for an older header)
    std::string iin;      ///< the issuer identification number, six digits
    std::string subfile;  ///< "DL" or "ID": the subfile the fields come from
    AamvaFields fields;
    std::vector<AamvaSubfile> jurisdiction;
};

/// \brief The payload taken apart; nullopt when it is not an AAMVA payload (no header of
/// "ANSI" or "AAMVA" and an issuer number, or no DL or ID subfile).
std::optional<Aamva> parseAamva(std::string_view payload);

}  // namespace rlx::reading
