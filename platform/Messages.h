// Messages.h: the library's message boxes, delivered to the host's handler.
#pragma once

#include "platform/CallingConvention.h"

namespace rlx::platform {

using MessageHandler = void(RLX_STDCALL *)(const char *text, const char *caption, void *user);

/// \brief Installs the host's handler; nullptr restores the default (one line on stderr).
void setMessageHandler(MessageHandler handler, void *user);

/// \brief Shows one message and returns when it has been dismissed. \p text is UTF-8;
/// \p caption is nullptr for the system's default caption.
void showMessage(const char *text, const char *caption);

}  // namespace rlx::platform
