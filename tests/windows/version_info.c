/* version_info.c: each file named carries the version information installers read: file and
 * product version VERSION (fixed and as text), its own file name, a description and the product.
 * usage: version_info VERSION FILE... */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static int failures = 0;

static void check(int ok, const char *file, const char *what) {
    if (!ok) {
        fprintf(stderr, "version_info: %s: %s\n", file, what);
        ++failures;
    }
}

static const char *text(const void *info, const char *name) {
    char path[128];
    char *value = NULL;
    UINT length = 0;
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
    if (!VerQueryValueA(info, path, (void **)&value, &length) || length == 0) return "";
    return value;
}

static void checkFile(const char *file, const char *version) {
    static char info[16384];
    const char *base = strrchr(file, '\\') != NULL ? strrchr(file, '\\') + 1 : file;
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    unsigned major = 0, minor = 0, patch = 0;
    char shown[64];
    DWORD size = GetFileVersionInfoSizeA(file, NULL);
    check(size > 0 && size <= sizeof info, file, "has version information");
    if (size == 0 || size > sizeof info || !GetFileVersionInfoA(file, 0, size, info)) return;
    check(sscanf(version, "%u.%u.%u", &major, &minor, &patch) == 3, version, "a version");
    check(VerQueryValueA(info, "\\", (void **)&fixed, &length) && length >= sizeof *fixed &&
              fixed->dwSignature == 0xFEEF04BD,
          file, "a fixed version block");
    if (fixed != NULL) {
        snprintf(shown, sizeof shown, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                 fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                 fixed->dwFileVersionLS & 0xFFFF);
        check(fixed->dwFileVersionMS == (major << 16 | minor) &&
                  fixed->dwFileVersionLS == patch << 16 &&
                  fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
                  fixed->dwProductVersionLS == fixed->dwFileVersionLS,
              file, shown);
    }
    check(strcmp(text(info, "FileVersion"), version) == 0, file, "FileVersion");
    check(strcmp(text(info, "ProductVersion"), version) == 0, file, "ProductVersion");
    check(_stricmp(text(info, "OriginalFilename"), base) == 0, file, "OriginalFilename");
    check(strcmp(text(info, "ProductName"), "rlx420") == 0, file, "ProductName");
    check(text(info, "FileDescription")[0] != '\0', file, "FileDescription");
    check(text(info, "CompanyName")[0] != '\0', file, "CompanyName");
}

int main(int argc, char **argv) {
    int i;
    if (argc < 3) {
        fprintf(stderr, "usage: version_info VERSION FILE...\n");
        return 2;
    }
    for (i = 2; i < argc; ++i) checkFile(argv[i], argv[1]);
    return failures == 0 ? 0 : 1;
}
