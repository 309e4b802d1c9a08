/* MQV210WBMP.c: a stand-in photo decoder for the tests; it records each call and answers as told.
 *
 * RLX420_TEST_DECODER_LOG names a file that gets one line per call:
 * "<mode> <bytes of the photo file at the time of the call, -1 if absent> <path>".
 * RLX420_TEST_DECODER_ANSWER is the value to answer (1 when unset). */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#define DECODER_EXPORT __attribute__((visibility("default")))

#ifndef RLX420_DECODER_WITHOUT_ENTRY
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
    return answer != NULL ? atoi(answer) : 1;
}
#else
/* A library that loads but lacks the decoder's entry point. */
DECODER_EXPORT int DecodeNothing(void) {
    return 0;
}
#endif
