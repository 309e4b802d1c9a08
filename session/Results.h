// Results.h: the session's result codes: names, sentences, and a unit command's failure.
#pragma once

#include <cstdint>

namespace rlx::session {

/// \brief Records a failed unit command's own result where IO_GetDeviceError() reads it.
/// \return RLX420_E_UNIT.
int unitFailure(std::int32_t commandResult);

/// \brief "RLX420_E_NO_CARD" and so on; "RLX420_UNIT_STATUS" for a value of the unit's own.
const char *resultName(int result);
/// \brief A short sentence for a host's messages.
const char *resultText(int result);

}  // namespace rlx::session
