/* c_host.c: a plain C host: open the virtual unit, query it, draw the card in and scan a line;
 * given a directory, convert a bitmap there to JPEG through the companion library. */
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

/* A 2 x 2 colour bitmap: 24-bit rows of 6 bytes padded to 8, bottom row first. */
/* clang-format off */
static const unsigned char kBitmap[70] = {
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                  /* file header */
    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,     /* info header */
    16, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};     /* pixels */
/* clang-format on */

/* BmpToJpeg loads the companion from the directory the library was loaded from, so this
 * proves the two were installed side by side. */
static void convertBitmap(const char *dir) {
    char bmp[4096], jpg[4096];
    unsigned char magic[2] = {0, 0};
    FILE *file;

    snprintf(bmp, sizeof bmp, "%s/c_host.bmp", dir);
    snprintf(jpg, sizeof jpg, "%s/c_host.jpg", dir);
    remove(jpg);
    file = fopen(bmp, "wb");
    check(file != NULL && fwrite(kBitmap, 1, sizeof kBitmap, file) == sizeof kBitmap,
          "write the bitmap");
    check(file != NULL && fclose(file) == 0, "close the bitmap");
    check(BmpToJpeg(bmp, 90) == RLX420_JPEG_OK, "BmpToJpeg finds the companion JPEG library");
    file = fopen(jpg, "rb");
    check(file != NULL && fread(magic, 1, 2, file) == 2 && magic[0] == 0xFF && magic[1] == 0xD8,
          "a JPEG beside the bitmap");
    if (file != NULL) fclose(file);
}

int main(int argc, char **argv) {
    unsigned int value = 0;
    unsigned int mode[RLX420_SCAN_MODE_WORDS] = {
        RLX420_SCAN_CONTROL_DEFAULT, RLX420_IMAGE_MODE_COLOUR, RLX420_IMAGE_PARAM_DEFAULT,
        RLX420_IMAGE_MODE_COLOUR, RLX420_IMAGE_PARAM_DEFAULT};
    char version[RLX420_VERSION_BYTES];
    static unsigned char up[RLX420_COLOUR_ROW_BYTES], down[RLX420_COLOUR_ROW_BYTES];

    check(fnKestrel() == 42 && nKestrel == 0, "wizard exports");
    check(IO_GetLibraryVersion() != NULL, "library version");
    if (IO_GetLibraryVersion() != NULL) printf("%s\n", IO_GetLibraryVersion());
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
    if (argc > 1) convertBitmap(argv[1]);
    return failures == 0 ? 0 : 1;
}
