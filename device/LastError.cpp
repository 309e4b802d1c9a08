// LastError.cpp: storage of the library-wide last result.
#include "device/LastError.h"

namespace rlx {

std::int32_t g_lastError = 0;

}  // namespace rlx
