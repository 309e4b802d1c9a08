/* MQV210WBMP.c: a stand-in photo decoder for the tests; it records each call and answers as told.
 *
 * RLX420_TEST_DECODER_LOG names a file that gets one line per call:
 * "<mode> <bytes of the photo file at the time of the call, -1 if absent> <path>".
 * RLX420_TEST_DECODER_ANSWER is the value to answer (1 when unset). A call that answers
 * success leaves the photo as a bitmap beside the photo file, as the issuer's decoder does:
 * the same name with ".bmp", 102 x 126 pixels (the card's photo size) of a gray gradient. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define DECODER_EXPORT __attribute__((visibility("default")))

#ifndef RLX420_DECODER_WITHOUT_ENTRY
static void put32(unsigned char *at, unsigned value) {
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
    at[2] = (unsigned char)(value >> 16);
    at[3] = (unsigned char)(value >> 24);
}

static void writeBitmap(const char *path) {
    enum { kWidth = 102, kHeight = 126, kRow = (kWidth * 3 + 3) / 4 * 4, kHead = 54 };
    char name[4096];
    const size_t length = strlen(path);
    if (length < 4 || length >= sizeof name) return;
    memcpy(name, path, length - 4);
    strcpy(name + length - 4, ".bmp");
    static unsigned char file[kHead + kRow * kHeight];
    memset(file, 0, sizeof file);
    file[0] = 'B';
    file[1] = 'M';
    put32(file + 2, sizeof file);
    put32(file + 10, kHead);
    put32(file + 14, 40);
    put32(file + 18, kWidth);
    put32(file + 22, kHeight);
    file[26] = 1;
    file[28] = 24;
    put32(file + 34, kRow * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            memset(file + kHead + y * kRow + x * 3, 60 + (x + y) % 160, 3);
    FILE *out = fopen(name, "wb");
    if (out == NULL) return;
    fwrite(file, 1, sizeof file, out);
    fclose(out);
}

DECODER_EXPORT int GetBmp(const char *path, int mode) {
    const char *logPath = getenv("RLX420_TEST_DECODER_LOG");
    if (logPath != NULL) {
        FILE *log = fopen(logPath, "a");
        if (log != NULL) {
            struct stat info;
            const long long bytes = stat(path, &info) == 0 ? (long long)info.st_size : -1;
            fprintf(log, "%d %lld %s\n", mode, bytes, path);
            fclose(log);
        }
    }
    const char *answer = getenv("RLX420_TEST_DECODER_ANSWER");
    const int result = answer != NULL ? atoi(answer) : 1;
    if (result != 0) writeBitmap(path);
    return result;
}
#else
/* A library that loads but lacks the decoder's entry point. */
DECODER_EXPORT int DecodeNothing(void) {
    return 0;
}
#endif
