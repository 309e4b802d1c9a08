// PhotoDecoder.h: the call into the card issuer's photo-decoder library.
#pragma once

#include <filesystem>

namespace rlx {

/// \brief Loads the decoder library from the system directory, hands it the photo file and
/// releases it again. \return the decoder's answer: non-zero for success, 0 for failure
/// (also when the library cannot be loaded or has no entry point).
int decodePhoto(const std::filesystem::path &photoFile);

}  // namespace rlx
