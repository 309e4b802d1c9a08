// CallingConvention.h: the convention of calls across a 32-bit Windows DLL's boundary (the host's
// callbacks, the companions' entry points): __stdcall there, the platform's own elsewhere.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define RLX_STDCALL __stdcall
#else
#define RLX_STDCALL
#endif
