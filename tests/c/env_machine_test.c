/* env_machine_test.c: a C99 caller gets the machine that TALVORN_MACHINE names, or no driver, and at most one message. */
#define _POSIX_C_SOURCE 200809L /* fileno, dup2 */

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "talvorn.h"

typedef int (*FindDevicesFn)(DeviceRecord *);

static int failures = 0;
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stdout, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* Usage: env_machine_test LIBRARY RESULT [MESSAGE]
 * Two calls must both return RESULT; standard error must then hold one
 * line that starts with MESSAGE, or nothing when MESSAGE is not given. */
int main(int argc, char **argv) {
    void *lib;
    FindDevicesFn find_devices;
    DeviceRecord devices[MAX_DEVICES];
    FILE *err;
    char said[4096];
    size_t n;
    int expected, rc1, rc2;

    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s LIBRARY RESULT [MESSAGE]\n", argv[0]);
        return 2;
    }
    expected = atoi(argv[2]);

    /* What the library says on standard error goes to a file we can read. */
    err = tmpfile();
    if (!err || dup2(fileno(err), 2) < 0) return 2;

    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        printf("dlopen: %s\n", dlerror());
        return 1;
    }
    *(void **)(&find_devices) = dlsym(lib, "TALVORN_FindDevices");
    CHECK(find_devices != NULL);
    if (failures) return 1;

    rc1 = find_devices(devices);
    rc2 = find_devices(devices);
    CHECK(rc1 == expected);
    CHECK(rc2 == expected);
    if (rc1 != expected || rc2 != expected) printf("results %d and %d, expected %d\n", rc1, rc2, expected);

    fflush(stderr);
    rewind(err);
    n = fread(said, 1, sizeof said - 1, err);
    said[n] = '\0';
    if (argc == 4) {
        CHECK(n > strlen(argv[3]));
        CHECK(strncmp(said, argv[3], strlen(argv[3])) == 0);
        CHECK(n > 0 && said[n - 1] == '\n');
        CHECK(strchr(said, '\n') == said + n - 1); /* once, on one line */
    } else {
        CHECK(n == 0);
    }
    if (failures) printf("standard error held: [%s]\n", said);
    dlclose(lib);
    if (failures) return 1;
    printf("1 passed, 0 failed\n");
    return 0;
}
