/* stdcall_host.c: a host that binds the library at run time, as VB6 Declare, Delphi and .NET
 * DllImport do: every export looked up by its plain name and called as __stdcall. On 32-bit
 * Windows each export is called once with zero arguments, before any connection, and must
 * remove exactly its arguments from the stack. Then it scans the card of the unit RLX420_UNIT
 * names, as a raw frame (IO_GetImageBlockK5) and (unless told "raw") as the upright card
 * (IO_CardScan), and writes
 * the bytes to a directory, so that two builds of the library can be compared byte for byte;
 * or checks what a host sees when the unit's driver device is missing, or prints the unit's state
 * as the library names it.
 * The same source builds on Linux (dlopen), where the calling convention is the platform's. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rlx420.h"

#ifdef _WIN32
#include <windows.h>
typedef HMODULE Library;
static Library openLibrary(const char *path) {
    return LoadLibraryA(path);
}
static void *entry(Library library, const char *name) {
    return (void *)GetProcAddress(library, name);
}
#else
#include <dlfcn.h>
typedef void *Library;
static Library openLibrary(const char *path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void *entry(Library library, const char *name) {
    return dlsym(library, name);
}
#endif

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "stdcall_host: %s\n", what);
        ++failures;
    }
}

/* Every function export and its number of 32-bit arguments. */
struct Export {
    const char *name;
    int arguments;
};
static const struct Export kExports[] = {
    {"IO_HasScanner", 1},
    {"IO_CloseDevice", 0},
    {"IO_GetDeviceError", 0},
    {"IO_ResetDevice", 0},
    {"IO_GetDeviceStatus", 1},
    {"IO_GetSensorStatus", 1},
    {"IO_GetCardStatus", 1},
    {"IO_StartSuckCard", 0},
    {"IO_CancelSuckCard", 0},
    {"IO_EjectCard", 0},
    {"IO_ConfiscateCard", 0},
    {"IO_StartClean", 0},
    {"IO_CancelClean", 0},
    {"IO_StartMotor", 1},
    {"IO_StopMotor", 0},
    {"IO_StartProg", 0},
    {"IO_ProgData", 2},
    {"IO_StopProg", 0},
    {"IO_GetVersion", 1},
    {"IO_GetChipID", 1},
    {"IO_Beep", 1},
    {"IO_BeginScan", 0},
    {"IO_CancelScan", 0},
    {"IO_CancelCalib", 0},
    {"IO_EndScan", 0},
    {"IO_StartCalib", 0},
    {"IO_SetScanModeK5", 1},
    {"IO_GetScanModeK5", 1},
    {"IO_GetScanDataLength", 1},
    {"IO_GetImageBlockK5", 4},
    {"IO_GetMagcardDataLength", 2},
    {"IO_GetMagcardData", 3},
    {"IO_GetMagcardRawDataLength", 2},
    {"IO_GetMagcardRawData", 3},
    {"IO_InitCalibdata", 0},
    {"IO_SetCalibdata", 0},
    {"IO_GetCalibData", 1},
    {"IO_CalibBmpFile", 1},
    {"IO_StartRFID", 0},
    {"IO_StopRFID", 0},
    {"IO_RequestCard", 1},
    {"IO_HaltCard", 1},
    {"IO_ReadCard", 3},
    {"IO_ReadSNR", 3},
    {"IO_GetSAMInfo", 2},
    {"IO_ReadRFIDInfo", 1},
    {"BmpToJpeg", 2},
    {"Dpi600To300", 5},
    {"fnKestrel", 0},
    /* the extensions */
    {"IO_SetMessageHandler", 2},
    {"IO_SetLogHandler", 2},
    {"IO_SetTraceLog", 1},
    {"IO_GetLibraryVersion", 0},
    {"IO_ListUsbUnits", 2},
    {"IO_ResultName", 1},
    {"IO_ResultText", 1},
    {"IO_OpenUnit", 1},
    {"IO_GetUnitState", 1},
    {"IO_CardDraw", 1},
    {"IO_CardScan", 2},
    {"IO_CardScanBegin", 2},
    {"IO_CardScanNext", 4},
    {"IO_CardScanEnd", 0},
    {"IO_CardReadStripe", 2},
    {"IO_CardEject", 0},
    {"IO_CardKeep", 0},
    {"IO_CardWaitTaken", 1},
    {"IO_CardCancel", 0},
    {"IO_CardCancelClear", 0},
    {"IO_CardReadIdentity", 2},
    {"IO_IdentityText", 4},
    {"IO_IdentityFieldName", 1},
    {"IO_ListUnits", 3},
    {"IO_PassedOverText", 1},
    {"IO_CardForm", 4},
    {"IO_CardScanCapacity", 2},
    {"IO_ReadCardData", 2},
    {"IO_FreeCardData", 1},
    {"IO_MaskCardNumbers", 3},
};

#if defined(_WIN32) && defined(__i386__)
/* Calls \p function with \p count zero arguments pushed and answers how many bytes of them it
 * left on the stack: 0 for a __stdcall callee, 4 x count for a __cdecl one. */
static int bytesLeft(void *function, int count) {
    int left;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "movl %[count], %%ecx\n"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl $0\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "call *%[function]\n\t"
        "movl %%esi, %%eax\n\t"
        "subl %%esp, %%eax\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(left)
        : [function] "r"(function), [count] "r"(count)
        : "ecx", "edx", "esi", "memory", "cc");
    return left;
}
#endif

#if defined(_WIN32) && defined(__i386__)
/* Calls a __thiscall member as Visual C++ code does: the object in ECX, \p argument pushed when
 * \p withArgument, the result taken from EAX. \p left receives the bytes the callee left on the
 * stack (0: it removed its argument, as __thiscall members do). */
static void *callMember(void *function, void *self, void *argument, int withArgument, int *left) {
    void *result;
    int bytes;
    __asm__ volatile(
        /* What a constructor that returns nothing would hand back instead. */
        "movl $0x0BADF00D, %%eax\n\t"
        "movl %%esp, %%esi\n\t"
        "cmpl $0, %[with]\n\t"
        "jz 1f\n\t"
        "pushl %[argument]\n"
        "1:\n\t"
        "call *%[function]\n\t"
        "movl %%esi, %%edx\n\t"
        "subl %%esp, %%edx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&a"(result), "=&d"(bytes), "+c"(self)
        : [function] "b"(function), [argument] "D"(argument), [with] "m"(withArgument)
        : "esi", "memory", "cc");
    *left = bytes;
    return result;
}

/* The class export as a Visual C++ host uses it: `CKestrel *k = new CKestrel;` takes the object
 * from the constructor's EAX, and `a = b` the assignment's. */
static void checkKestrel(Library library) {
    void *constructor = entry(library, "??0CKestrel@@QAE@XZ");
    void *assign = entry(library, "??4CKestrel@@QAEAAV0@ABV0@@Z");
    /* The object's one byte, between guards: neither call may write at all. */
    unsigned char objects[2][16];
    int left = -1;
    check(constructor != NULL, "??0CKestrel@@QAE@XZ is exported");
    check(assign != NULL, "??4CKestrel@@QAEAAV0@ABV0@@Z is exported");
    memset(objects, 0xA5, sizeof objects);
    if (constructor != NULL) {
        check(callMember(constructor, objects[0] + 4, NULL, 0, &left) == objects[0] + 4,
              "CKestrel's constructor hands back the object in EAX");
        check(left == 0, "CKestrel's constructor leaves the stack as it found it");
    }
    if (assign != NULL) {
        left = -1;
        check(callMember(assign, objects[0] + 4, objects[1] + 4, 1, &left) == objects[0] + 4,
              "CKestrel's assignment hands back the object assigned to");
        check(left == 0, "CKestrel's assignment removes its argument from the stack");
    }
    {
        size_t i;
        int untouched = 1;
        for (i = 0; i < sizeof objects; ++i) untouched &= ((unsigned char *)objects)[i] == 0xA5;
        check(untouched, "CKestrel's members write nothing");
    }
}
#endif

static void checkExports(Library library) {
    size_t i;
    char what[160];
    for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
        void *function = entry(library, kExports[i].name);
        snprintf(what, sizeof what, "%s is exported by its plain name", kExports[i].name);
        check(function != NULL, what);
#if defined(_WIN32) && defined(__i386__)
        if (function != NULL && kExports[i].arguments > 0) {
            snprintf(what, sizeof what, "%s removes its %d arguments from the stack",
                     kExports[i].name, kExports[i].arguments);
            check(bytesLeft(function, kExports[i].arguments) == 0, what);
        }
#endif
    }
    check(entry(library, "nKestrel") != NULL, "nKestrel is exported");
#if defined(_WIN32) && defined(__i386__)
    checkKestrel(library);
#endif
}

/* The exports the scan calls, typed as a host declares them. */
typedef int(RLX420_CALL *HasScannerFn)(const char *);
typedef int(RLX420_CALL *NoArgumentFn)(void);
typedef int(RLX420_CALL *ModeFn)(const unsigned int *);
typedef short(RLX420_CALL *ImageBlockFn)(unsigned char *, unsigned char *, int, int);
typedef int(RLX420_CALL *DrawFn)(int);
typedef int(RLX420_CALL *CardScanFn)(const RLX420ScanRequest *, RLX420ScanResult *);
typedef int(RLX420_CALL *ReadCardDataFn)(const RLX420ReadRequest *, RLX420CardData *);
typedef void(RLX420_CALL *FreeCardDataFn)(RLX420CardData *);

static void *need(Library library, const char *name) {
    void *function = entry(library, name);
    if (function == NULL) {
        fprintf(stderr, "stdcall_host: no %s\n", name);
        exit(1);
    }
    return function;
}

static void writeFile(const char *dir, const char *name, const unsigned char *bytes, size_t size) {
    char path[4096];
    FILE *file;
    snprintf(path, sizeof path, "%s/%s", dir, name);
    file = fopen(path, "wb");
    check(file != NULL && fwrite(bytes, 1, size, file) == size, "write a result file");
    if (file != NULL) check(fclose(file) == 0, "close a result file");
}

typedef int(RLX420_CALL *BmpToJpegFn)(const char *, int);

static void putLe(unsigned char *at, unsigned long value, int bytes) {
    int i;
    for (i = 0; i < bytes; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

/* The RGB face as a 24-bit bitmap (rows bottom first, BGR, padded to 4 bytes), converted to JPEG
 * beside it by BmpToJpeg through the companion. */
static void convertFace(Library library, const char *dir, const unsigned char *rgb, int width,
                        int height) {
    const size_t rowBytes = ((size_t)width * 3 + 3) / 4 * 4;
    const size_t size = 54 + rowBytes * (size_t)height;
    unsigned char *bmp = calloc(1, size);
    char path[4096];
    int row, x;
    check(bmp != NULL, "bitmap buffer");
    if (bmp == NULL) return;
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLe(bmp + 2, (unsigned long)size, 4);
    putLe(bmp + 10, 54, 4);
    putLe(bmp + 14, 40, 4);
    putLe(bmp + 18, (unsigned long)width, 4);
    putLe(bmp + 22, (unsigned long)height, 4);
    putLe(bmp + 26, 1, 2);
    putLe(bmp + 28, 24, 2);
    putLe(bmp + 34, (unsigned long)(rowBytes * (size_t)height), 4);
    for (row = 0; row < height; ++row) {
        const unsigned char *from = rgb + (size_t)row * width * 3;
        unsigned char *to = bmp + 54 + (size_t)(height - 1 - row) * rowBytes;
        for (x = 0; x < width; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    writeFile(dir, "card-front.bmp", bmp, size);
    free(bmp);
    snprintf(path, sizeof path, "%s/card-front.bmp", dir);
    check(((BmpToJpegFn)need(library, "BmpToJpeg"))(path, 90) == 0,
          "BmpToJpeg finds the companion and converts");
}

/* What the library reads from the upright faces and the stripe, as JSON: the same faces must
 * give the same data on every platform, bar codes included. */
static void readCardData(Library library, const char *dir, const RLX420ScanResult *scanned,
                         const unsigned char *front, const unsigned char *back,
                         const RLX420Track *tracks) {
    RLX420ReadRequest request;
    RLX420CardData data;
    memset(&request, 0, sizeof request);
    memset(&data, 0, sizeof data);
    request.size = sizeof request;
    request.front.pixels = front;
    request.back.pixels = back;
    request.front.width = request.back.width = scanned->width;
    request.front.height = request.back.height = scanned->height;
    request.front.bytesPerPixel = request.back.bytesPerPixel = scanned->bytesPerPixel;
    request.front.dpi = request.back.dpi = scanned->dpi;
    request.tracks = tracks;
    request.orientation = scanned->orientation;
    data.size = sizeof data;
    check(((ReadCardDataFn)need(library, "IO_ReadCardData"))(&request, &data) == RLX420_OK,
          "read the card's data");
    check(data.json != NULL && data.jsonLength > 0, "the card's data as JSON");
    if (data.json != NULL)
        writeFile(dir, "card-data.json", (const unsigned char *)data.json, data.jsonLength);
    ((FreeCardDataFn)need(library, "IO_FreeCardData"))(&data);
}

static void scan(Library library, const char *dir, int rawOnly) {
    const size_t faceBytes = RLX420_FACE_BYTES_MAX;
    unsigned char *up = malloc(faceBytes), *down = malloc(faceBytes);
    unsigned int mode[RLX420_SCAN_MODE_WORDS] = {
        RLX420_SCAN_CONTROL_DEFAULT, RLX420_IMAGE_MODE_COLOUR, RLX420_IMAGE_PARAM_DEFAULT,
        RLX420_IMAGE_MODE_COLOUR, RLX420_IMAGE_PARAM_DEFAULT};
    RLX420ScanRequest request;
    RLX420ScanResult result;
    RLX420Track tracks[RLX420_TRACKS];
    char text[256];
    short got;
    int r;

    check(up != NULL && down != NULL, "buffers");
    if (up == NULL || down == NULL) return;
    check(((HasScannerFn)need(library, "IO_HasScanner"))("RLX-420TW") == RLX420_OPENED,
          "open the unit RLX420_UNIT names");
    check(((NoArgumentFn)need(library, "IO_StartSuckCard"))() == 0, "draw the card in");
    check(((ModeFn)need(library, "IO_SetScanModeK5"))(mode) == 0, "colour lines");
    check(((NoArgumentFn)need(library, "IO_BeginScan"))() == 0, "begin the scan");
    got = ((ImageBlockFn)need(library, "IO_GetImageBlockK5"))(up, down, RLX420_CARD_LINES,
                                                              RLX420_VARIANT_A);
    check(got == RLX420_CARD_LINES, "every line of the frame");
    check(((NoArgumentFn)need(library, "IO_EndScan"))() == 0, "end the scan");
    writeFile(dir, "raw-up.bin", up, faceBytes);
    writeFile(dir, "raw-down.bin", down, faceBytes);

    if (rawOnly) {
        check(((NoArgumentFn)need(library, "IO_CloseDevice"))() == 1, "close");
        free(up);
        free(down);
        return;
    }
    /* The same card, inside still, through the card session: found, straightened, upright. */
    check(((DrawFn)need(library, "IO_CardDraw"))(0) == RLX420_OK, "the card is inside");
    memset(&request, 0, sizeof request);
    memset(&result, 0, sizeof result);
    request.size = sizeof request;
    request.colour = 1;
    request.dpi = 600;
    request.card = RLX420_CARD_UPRIGHT;
    request.front = up;
    request.back = down;
    request.capacity = (unsigned long)faceBytes;
    request.then = RLX420_THEN_EJECT;
    request.tracks = tracks;
    result.size = sizeof result;
    r = ((CardScanFn)need(library, "IO_CardScan"))(&request, &result);
    check(r == RLX420_OK, "scan the upright card");
    if (r == RLX420_OK) {
        const size_t bytes = (size_t)result.width * result.height * result.bytesPerPixel;
        writeFile(dir, "card-front.bin", up, bytes);
        writeFile(dir, "card-back.bin", down, bytes);
        snprintf(text, sizeof text,
                 "%d x %d, %d bytes a pixel, orientation %d (cue %d), swapped %d, %.9f degrees\n",
                 result.width, result.height, result.bytesPerPixel, result.orientation,
                 result.orientationCue, result.facesSwapped, result.angleDegrees);
        writeFile(dir, "card.txt", (const unsigned char *)text, strlen(text));
        readCardData(library, dir, &result, up, down, tracks);
        convertFace(library, dir, up, result.width, result.height);
    }
    check(((NoArgumentFn)need(library, "IO_CloseDevice"))() == 1, "close");
    free(up);
    free(down);
}

/* No driver device: the connection is made but not open, and commands fail at their write. */
static void noDevice(Library library) {
    check(((HasScannerFn)need(library, "IO_HasScanner"))("RLX-420TW") == 0,
          "IO_HasScanner answers 0 without the driver device");
    check(((NoArgumentFn)need(library, "IO_ResetDevice"))() == 0, "IO_ResetDevice answers 0");
    check(((NoArgumentFn)need(library, "IO_GetDeviceError"))() == 0, "and leaves 0 stored");
    check(((NoArgumentFn)need(library, "IO_StartRFID"))() == -1, "IO_StartRFID answers -1");
}

typedef int(RLX420_CALL *UnitStateFn)(RLX420UnitState *);

/* The unit's state as the session names it through its status table, for a script to check what
 * the settings files changed. */
static void unitState(Library library, const char *programData) {
    RLX420UnitState state;
    memset(&state, 0, sizeof state);
#ifdef _WIN32
    /* Wine sets %ProgramData% itself, whatever the caller's environment says. */
    if (programData != NULL)
        check(SetEnvironmentVariableA("ProgramData", programData), "set %ProgramData%");
#else
    (void)programData;
#endif
    check(((HasScannerFn)need(library, "IO_HasScanner"))("RLX-420TW") == RLX420_OPENED,
          "open the unit RLX420_UNIT names");
    check(((UnitStateFn)need(library, "IO_GetUnitState"))(&state) == RLX420_OK, "the unit's state");
    printf("card %u place %d busy %d\n", state.card, state.place, state.busy);
    check(((NoArgumentFn)need(library, "IO_CloseDevice"))() == 1, "close");
}

int main(int argc, char **argv) {
    Library library;
    if (argc < 3 || (strcmp(argv[2], "exports") != 0 && strcmp(argv[2], "nodevice") != 0 &&
                     strcmp(argv[2], "state") != 0 && (strcmp(argv[2], "scan") != 0 || argc < 4))) {
        fprintf(
            stderr,
            "usage: stdcall_host LIBRARY exports|nodevice|state [PROGRAMDATA] | LIBRARY scan DIR "
            "[raw]\n");
        return 2;
    }
    library = openLibrary(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "stdcall_host: cannot load %s\n", argv[1]);
        return 1;
    }
    if (strcmp(argv[2], "exports") == 0)
        checkExports(library);
    else if (strcmp(argv[2], "nodevice") == 0)
        noDevice(library);
    else if (strcmp(argv[2], "state") == 0)
        unitState(library, argc > 3 ? argv[3] : NULL);
    else
        scan(library, argv[3], argc > 4 && strcmp(argv[4], "raw") == 0);
    return failures == 0 ? 0 : 1;
}
