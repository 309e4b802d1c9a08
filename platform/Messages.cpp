// Messages.cpp: message delivery; the default handler writes one line to standard error.
#include "platform/Messages.h"

#include <cstdio>

namespace rlx::platform {

namespace {
void defaultHandler(const char *text, const char *caption, void *) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "rlx420", text);
}

MessageHandler g_handler = defaultHandler;
void *g_user = nullptr;
}  // namespace

void setMessageHandler(MessageHandler handler, void *user) {
    g_handler = handler != nullptr ? handler : defaultHandler;
    g_user = handler != nullptr ? user : nullptr;
}

void showMessage(const char *text, const char *caption) { g_handler(text, caption, g_user); }

}  // namespace rlx::platform
