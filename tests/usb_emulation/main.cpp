// main.cpp: runs the USB emulation tests under umockdev's preload library, starting the binary
// again with it when it was started without (ctest sets it; a developer's shell may not).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "umockdev-preload") == nullptr) {
        ::setenv("LD_PRELOAD", RLX420_USB_PRELOAD, 1);
        ::execv("/proc/self/exe", argv);
        std::perror("cannot restart under umockdev's preload library");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
