/* list_devices.c: a caller of the library: finds the audio adapters and prints the list.
 *
 * Build against an installed copy:
 *   cmake -S examples -B build-example -DCMAKE_PREFIX_PATH=PREFIX && cmake --build build-example
 *   cc list_devices.c $(pkg-config --cflags --libs talvorn) -o list_devices
 * Run with TALVORN_MACHINE=NAME (a bundled machine) or TALVORN_MACHINE=FILE.toml
 * to pick the simulated machine the library's host serves; `-t` switches the
 * library's trace on. */
#include <stdio.h>
#include <string.h>

#include <talvorn.h>

/* The type code's name, from the list the header keeps. */
static const char *TypeName(int type) {
#define TALVORN_TYPE_NAME_CASE(name, value) \
    case value:                             \
        return #name;
    switch (type) { TALVORN_DEVICE_TYPES(TALVORN_TYPE_NAME_CASE) }
#undef TALVORN_TYPE_NAME_CASE
    return "unknown";
}

/* A resource field: -1 means the search put no value there. */
static void PrintField(const char *label, int32_t value, int hex) {
    if (value == -1)
        printf(" %s=-", label);
    else if (hex)
        printf(" %s=0x%x", label, (unsigned)value);
    else
        printf(" %s=%d", label, (int)value);
}

int main(int argc, char **argv) {
    DeviceRecord devices[MAX_DEVICES];
    int trace = argc > 1 && strcmp(argv[1], "-t") == 0;
    int rc, count;

    if (argc > 2 || (argc == 2 && !trace)) {
        fprintf(stderr, "usage: %s [-t]\n", argv[0]);
        return 2;
    }
    TALVORN_DisplayEnable(trace);
    rc = TALVORN_FindDevices(devices);
    printf("library built %.20s\n", CompileDateTime);
    printf("TALVORN_FindDevices returned %d\n", rc);

    /* The list ends at the first free record, or after all of them. */
    for (count = 0; count < MAX_DEVICES && devices[count].type != DT_EMPTY; ++count) {
        const DeviceRecord *d = &devices[count];
        size_t len = strlen(d->description);
        printf("%2d: %s (%d) port=0x%x", count, TypeName(d->type), d->type, (unsigned)d->port);
        PrintField("io", d->IOBase, 1);
        PrintField("mpu", d->MPUBase, 1);
        PrintField("irq", d->IRQ, 0);
        PrintField("mpuirq", d->MPUIRQ, 0);
        PrintField("dma8", d->DMA8, 0);
        PrintField("dma16", d->DMA16, 0);
        /* Descriptions end with a line feed of their own. */
        printf(" \"%.*s\"\n", (int)(len && d->description[len - 1] == '\n' ? len - 1 : len), d->description);
    }
    printf("%d device%s\n", count, count == 1 ? "" : "s");
    return rc == 0 ? 0 : 1;
}
