/* c_host.c: a plain C host: open the virtual unit, query it, draw the card in and scan a line. */
#include <stdio.h>
#include <string.h>

#include "rlx420.h"

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "c_host: %s\n", what);
        ++failures;
    }
}

int main(void) {
    unsigned int value = 0;
    unsigned int mode[5] = {1, 16, 16, 16, 16};
    char version[256];
    static unsigned char up[3864], down[3864];

    check(fnKestrel() == 42 && nKestrel == 0, "wizard exports");
    check(IO_GetLibraryVersion() != NULL, "library version");
    check(IO_HasScanner("rlx-420tw") == 1, "open the virtual unit (RLX420_UNIT=sim)");
    check(IO_GetDeviceStatus(&value) == 0, "device status");
    check(IO_GetVersion(version) == 0 && strncmp(version, "RLX-420TW", 9) == 0, "version text");
    check(IO_StartSuckCard() == 0, "draw the card in");
    check(IO_SetScanModeK5(mode) == 0, "scan mode");
    check(IO_BeginScan() == 0, "begin scan");
    check(IO_GetImageBlockK5(up, down, 1, 0) == 1, "one colour line");
    check(IO_GetDeviceError() == 1, "last result after a scan");
    check(IO_EndScan() == 0 && IO_EjectCard() == 0, "end scan and eject");
    check(IO_CloseDevice() == 1, "close");
    return failures == 0 ? 0 : 1;
}
