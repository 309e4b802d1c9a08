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
    unsigned int mode[RLX420_SCAN_MODE_WORDS] = {
        RLX420_SCAN_CONTROL_DEFAULT, RLX420_IMAGE_MODE_COLOUR, RLX420_IMAGE_PARAM_DEFAULT,
        RLX420_IMAGE_MODE_COLOUR, RLX420_IMAGE_PARAM_DEFAULT};
    char version[RLX420_VERSION_BYTES];
    static unsigned char up[RLX420_COLOUR_ROW_BYTES], down[RLX420_COLOUR_ROW_BYTES];

    check(fnKestrel() == 42 && nKestrel == 0, "wizard exports");
    check(IO_GetLibraryVersion() != NULL, "library version");
    check(IO_HasScanner("rlx-420tw") == RLX420_OPENED, "open the virtual unit (RLX420_UNIT=sim)");
    check(IO_GetDeviceStatus(&value) == RLX420_OK, "device status");
    check(IO_GetVersion(version) == 0 && strncmp(version, "RLX-420TW", 9) == 0, "version text");
    check(IO_StartSuckCard() == 0, "draw the card in");
    check(IO_SetScanModeK5(mode) == 0, "scan mode");
    check(IO_BeginScan() == 0, "begin scan");
    check(IO_GetImageBlockK5(up, down, 1, RLX420_VARIANT_A) == 1, "one colour line");
    check(IO_GetDeviceError() == RLX420_IMAGE_ERROR_DONE, "last result after a scan");
    check(IO_EndScan() == 0 && IO_EjectCard() == 0, "end scan and eject");
    check(IO_CloseDevice() == 1, "close");
    return failures == 0 ? 0 : 1;
}
