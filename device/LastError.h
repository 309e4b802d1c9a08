// LastError.h: the library-wide last result that IO_GetDeviceError reads.
#pragma once

#include <cstdint>

namespace rlx {

/// Written by the storing exports and by image retrieval; 0 after load.
extern std::int32_t g_lastError;

}  // namespace rlx
