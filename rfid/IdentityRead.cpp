// IdentityRead.cpp: the SAM identity text and the one-call identity-card read.
#include "device/CDuplexScanner.h"

namespace rlx {

// Built with the contactless work.
std::int32_t CDuplexScanner::GetSAMInfo(char *, std::int32_t) { return 0; }
std::int32_t CDuplexScanner::ReadRFIDInfo(std::uint8_t *) { return 0; }

}  // namespace rlx
