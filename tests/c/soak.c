/* soak.c: a long run of a C caller: 10^6 calls in one process, then 10^4 loads and unloads with a call each; prints memory, descriptors and time. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "talvorn.h"

/* Looks for memory or descriptors lost by repeated calls and by repeated loads of the library
   named in argv[1]. After 1000 warm-up calls it times the long run of calls on one handle, closes
   it, then times rounds of load, call and unload. Growth above 4096 KB in either phase, a counted
   call that does not return 0, or a changed descriptor count makes the exit status 1. */
typedef int (*FindDevicesFn)(DeviceRecord *);

/* The second field of statm counts resident pages: with 4096-byte pages, 500 of them give 500 * 4
   = 2000 KB. An unreadable file gives 0. */
static long resident_kb(void) {
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static int open_descriptors(void) {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    struct dirent *e;
    if (!d) return -1;
    while ((e = readdir(d)) != NULL) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1; /* the directory's own */
}

static double seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Exits with 2 if the library cannot be loaded; otherwise the caller owns *lib and must dlclose
   it. The symbol is stored through a void ** because ISO C defines no conversion from void * to a
   function pointer. */
static FindDevicesFn load(const char *path, void **lib) {
    FindDevicesFn f;
    *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!*lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(2);
    }
    *(void **)(&f) = dlsym(*lib, "TALVORN_FindDevices");
    return f;
}

int main(int argc, char **argv) {
    long calls = 1000000, loads = 10000, i, start_kb, warm_kb, end_kb;
    int start_fds, failures = 0;
    double t0, t1;
    void *lib;
    FindDevicesFn find_devices;
    DeviceRecord devices[MAX_DEVICES];
    const char *machine = getenv("TALVORN_MACHINE");

    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY [CALLS [LOADS]]\n", argv[0]);
        return 2;
    }
    if (argc > 2) calls = atol(argv[2]);
    if (argc > 3) loads = atol(argv[3]);
    printf("machine %s\n", machine ? machine : "(none)");

    start_kb = resident_kb();
    start_fds = open_descriptors();
    find_devices = load(argv[1], &lib);
    /* Memory that the first calls take once belongs in the baseline, not in the growth. */
    for (i = 0; i < 1000; ++i) find_devices(devices);
    warm_kb = resident_kb();
    t0 = seconds();
    for (i = 0; i < calls; ++i)
        if (find_devices(devices) != 0) ++failures;
    t1 = seconds();
    end_kb = resident_kb();
    /* With this handle still held, each dlopen below would only raise the reference count instead
       of loading the library anew. */
    dlclose(lib);
    printf("%ld calls in one process: %.2f s (%.2f us a call); resident %ld KB after the first 1000, %ld KB after "
           "all, growth %ld KB; %d calls not 0\n",
           calls, t1 - t0, (t1 - t0) * 1e6 / (double)calls, warm_kb, end_kb, end_kb - warm_kb, failures);
    /* Over the default 1000000 calls, 5 resident bytes lost per call make about 4883 KB and fail. */
    if (end_kb - warm_kb > 4096) ++failures;

    warm_kb = resident_kb();
    t0 = seconds();
    for (i = 0; i < loads; ++i) {
        find_devices = load(argv[1], &lib);
        if (find_devices(devices) != 0) ++failures;
        dlclose(lib);
    }
    t1 = seconds();
    end_kb = resident_kb();
    printf("%ld loads and unloads with a call each: %.2f s (%.0f us each); resident %ld KB before, %ld KB after, "
           "growth %ld KB; descriptors %d at start, %d at end\n",
           loads, t1 - t0, (t1 - t0) * 1e6 / (double)loads, warm_kb, end_kb, end_kb - warm_kb, start_fds,
           open_descriptors());
    if (end_kb - warm_kb > 4096 || open_descriptors() != start_fds) ++failures;
    printf("resident at start %ld KB\n", start_kb);
    if (failures) {
        printf("FAILED\n");
        return 1;
    }
    printf("passed\n");
    return 0;
}
