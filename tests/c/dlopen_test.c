/* dlopen_test.c: a C99 caller loads the shared library, finds its three exports by name and calls them. */
#include <ctype.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "talvorn.h"

/* Checks the shared library as a plain C program sees it, through dlopen and dlsym alone. The
   three symbols are resolved first, then the build stamp's layout is checked, and last a detection
   runs with the trace off. Failed checks add up in one counter that decides the exit status: 0 for
   a pass, 1 for a failure, 2 for wrong usage. */
typedef int (*DisplayEnableFn)(int);
typedef int (*FindDevicesFn)(DeviceRecord *);

static int failures = 0;
#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

int main(int argc, char **argv) {
    void *lib;
    DisplayEnableFn display_enable;
    FindDevicesFn find_devices;
    const char *stamp;
    DeviceRecord devices[MAX_DEVICES];
    int i, rc;

    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW makes an unresolved function fail here rather than at its first call. */
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    *(void **)(&display_enable) = dlsym(lib, "TALVORN_DisplayEnable");
    *(void **)(&find_devices) = dlsym(lib, "TALVORN_FindDevices");
    /* This symbol is data, so its address is already the text and needs no dereference. */
    stamp = (const char *)dlsym(lib, "CompileDateTime");
    CHECK(display_enable != NULL);
    CHECK(find_devices != NULL);
    CHECK(stamp != NULL);
    /* CHECK only counts, so a null pointer must stop the run before it is used. */
    if (failures) return 1;

    /* "Mmm dd yyyy" directly followed by "hh:mm:ss" and the NUL. */
    CHECK(strlen(stamp) == 19);
    CHECK(isupper((unsigned char)stamp[0]) && islower((unsigned char)stamp[1]));
    CHECK(stamp[3] == ' ' && stamp[6] == ' ');
    /* Index 10 is the year's last digit and 11 the hour's first, so no separator fits between
       them: 11 + 8 = 19 characters. */
    CHECK(isdigit((unsigned char)stamp[10]) && isdigit((unsigned char)stamp[11]));
    CHECK(stamp[13] == ':' && stamp[16] == ':');

    CHECK(display_enable(0) == 0);
    /* A record the call leaves unwritten keeps 0x5A bytes and cannot pass for -1 below. */
    memset(devices, 0x5A, sizeof devices);
    /* No machine named: there is no driver, and the call gives the open's code. */
    rc = find_devices(devices);
    CHECK(rc != 0 && rc != 1);
    for (i = 0; i < MAX_DEVICES; ++i) {
        CHECK(devices[i].type == DT_EMPTY);
        CHECK(devices[i].port == -1 && devices[i].DMA16 == -1);
    }
    dlclose(lib);
    if (failures) return 1;
    printf("1 passed, 0 failed\n");
    return 0;
}
