# mingw-w64-i686.cmake: cross-compiles for 32-bit Windows with Debian's MinGW-w64 (its posix
# thread variant, for std::thread and std::mutex); the programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RLX420_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${RLX420_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RLX420_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RLX420_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${RLX420_MINGW_TRIPLET}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${RLX420_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The x87 unit rounds intermediates to 80 bits, which moves a few pixels of a straightened card;
# SSE2 arithmetic gives the Linux build's bytes.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Everything the DLLs and programs need from the compiler's runtime is linked in, so they
# import system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
