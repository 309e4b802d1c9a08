// Messages.cpp: message delivery; by default a modal message box on Windows (its text in GBK,
// code page 936) and one line on standard error elsewhere.
#include "platform/Messages.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <cstdio>
#endif

namespace rlx::platform {

namespace {
#ifdef _WIN32
/// \p utf8 re-encoded through UTF-16 into code page \p codePage; empty when it cannot be.
std::string recode(const char *utf8, UINT codePage) {
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (wide <= 0) return {};
    std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, utf16.data(), wide);
    const int narrow =
        ::WideCharToMultiByte(codePage, 0, utf16.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return {};
    std::string text(static_cast<std::size_t>(narrow), '\0');
    ::WideCharToMultiByte(codePage, 0, utf16.c_str(), -1, text.data(), narrow, nullptr, nullptr);
    text.pop_back();  // the terminator the conversion counted
    return text;
}

/// No owner window, an OK button; it returns when the user has dismissed it.
void RLX_STDCALL defaultHandler(const char *text, const char *caption, void *) {
    constexpr UINT kGbk = 936;
    const std::string shown = recode(text, kGbk);
    ::MessageBoxA(nullptr, shown.c_str(), caption, MB_OK);
}
#else
void RLX_STDCALL defaultHandler(const char *text, const char *caption, void *) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "rlx420", text);
}
#endif

MessageHandler g_handler = defaultHandler;
void *g_user = nullptr;
}  // namespace

void setMessageHandler(MessageHandler handler, void *user) {
    g_handler = handler != nullptr ? handler : defaultHandler;
    g_user = handler != nullptr ? user : nullptr;
}

void showMessage(const char *text, const char *caption) {
    g_handler(text, caption, g_user);
}

}  // namespace rlx::platform
