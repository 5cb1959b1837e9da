/* talvorn.h: the caller's interface: device records, type codes, the two calls and the build stamp. */
#ifndef TALVORN_H
#define TALVORN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TALVORN_BUILDING_LIBRARY)
#define TALVORN_API __attribute__((visibility("default")))
#else
#define TALVORN_API
#endif

/* The library's version. The build takes its version from these three lines,
 * so the command, the CMake package and talvorn.pc say the same. */
#define TALVORN_VERSION_MAJOR 0
#define TALVORN_VERSION_MINOR 1
#define TALVORN_VERSION_PATCH 0
#define TALVORN_VERSION_TEXT2(x) #x
#define TALVORN_VERSION_TEXT(x) TALVORN_VERSION_TEXT2(x)
/* "0.1.0" */
#define TALVORN_VERSION_STRING                                            \
    TALVORN_VERSION_TEXT(TALVORN_VERSION_MAJOR) "." TALVORN_VERSION_TEXT( \
        TALVORN_VERSION_MINOR) "." TALVORN_VERSION_TEXT(TALVORN_VERSION_PATCH)

/* The caller hands over an array of this many records. */
#define MAX_DEVICES 16

/* The type codes, one row each: name and value. Codes 2, 14 and 16 to 19 are
 * made by nothing. Programs that need the names (the command prints them)
 * expand this list instead of keeping a copy of it. */
#define TALVORN_DEVICE_TYPES(X)    \
    X(DT_EMPTY, 0)                 \
    X(DT_KTRX, 1)                  \
    X(DT_PAS, 3)                   \
    X(DT_JAZZ16, 4)                \
    X(DT_SB_MISMATCH, 5)           \
    X(DT_SB1, 6)                   \
    X(DT_SB2, 7)                   \
    X(DT_SBPRO_OPL2, 8)            \
    X(DT_SBPRO_OPL3, 9)            \
    X(DT_SB16, 10)                 \
    X(DT_SBAWE32, 11)              \
    X(DT_ESS6881, 12)              \
    X(DT_SGALAXY_LEGA00F, 13)      \
    X(DT_BA_PNPB007, 15)           \
    X(DT_BA_LEGA011, 20)           \
    X(DT_BA_LEGA013, 21)           \
    X(DT_SGALAXY_LEGA010, 22)      \
    X(DT_ESS1681, 23)              \
    X(DT_ESS1781, 24)              \
    X(DT_ESS1881, 25)              \
    X(DT_PNP_CSC0000, 26)          \
    X(DT_PNP_CTL0021, 27)          \
    X(DT_PNP_CTL00X1, 28)          \
    X(DT_PNP_ESS1868, 29)

#define TALVORN_DEFINE_TYPE_CODE(name, value) name = value,
enum TalvornDeviceType { TALVORN_DEVICE_TYPES(TALVORN_DEFINE_TYPE_CODE) };
#undef TALVORN_DEFINE_TYPE_CODE

/* One adapter, 112 bytes, little-endian. -1 in an integer field means that
 * the search that made the record put no value there. */
typedef struct DeviceRecord {
    uint8_t type;             /* type code; DT_EMPTY marks a free record */
    uint8_t reserved[3];      /* always zero */
    int32_t port;             /* the base port that identifies the adapter */
    char description[80];     /* NUL-terminated, at most 79 characters */
    int32_t IOBase;
    int32_t MPUBase;
    int32_t IRQ;
    int32_t MPUIRQ;
    int32_t DMA8;
    int32_t DMA16;
} DeviceRecord;

/* The layout is the interface: checked in every language that includes this. */
#if defined(__cplusplus)
#define TALVORN_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TALVORN_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#else /* C99: a negative array size stops the build */
#define TALVORN_LAYOUT_CHECK_JOIN2(a, b) a##b
#define TALVORN_LAYOUT_CHECK_JOIN(a, b) TALVORN_LAYOUT_CHECK_JOIN2(a, b)
#define TALVORN_LAYOUT_CHECK(cond, what) \
    typedef char TALVORN_LAYOUT_CHECK_JOIN(talvorn_layout_check_, __LINE__)[(cond) ? 1 : -1]
#endif

TALVORN_LAYOUT_CHECK(sizeof(DeviceRecord) == 112, "DeviceRecord is 112 bytes");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, type) == 0, "type at 0");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, reserved) == 1, "reserved at 1");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, port) == 4, "port at 4");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, description) == 8, "description at 8");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, IOBase) == 88, "IOBase at 88");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, MPUBase) == 92, "MPUBase at 92");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, IRQ) == 96, "IRQ at 96");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, MPUIRQ) == 100, "MPUIRQ at 100");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, DMA8) == 104, "DMA8 at 104");
TALVORN_LAYOUT_CHECK(offsetof(DeviceRecord, DMA16) == 108, "DMA16 at 108");

/* Ordinal 1: any nonzero value switches the trace on, 0 off. Returns 0. */
TALVORN_API int TALVORN_DisplayEnable(int enable);

/* Ordinal 2: the build's date and time, "Mmm dd yyyy" directly followed by
 * "hh:mm:ss", and a NUL. */
TALVORN_API extern const char CompileDateTime[20];

/* Ordinal 3: fills the caller's MAX_DEVICES records. Returns 0 when the
 * detection ran to its end, the driver's open code when the open failed, and
 * 1 when an access violation ended the run. The list ends at the first record
 * of type DT_EMPTY, or after MAX_DEVICES records. One call runs at a time in
 * a process: a call made while another runs (on another thread, or from a
 * signal handler that interrupted one) returns -1 at once and touches
 * nothing, the records included. */
TALVORN_API int TALVORN_FindDevices(DeviceRecord *devices);

/* The results of TALVORN_FindDevices that are not the host's open code. */
#define TALVORN_RESULT_OK 0                /* the detection ran to its end */
#define TALVORN_RESULT_ACCESS_VIOLATION 1  /* an access violation ended the run */
#define TALVORN_RESULT_BUSY (-1)           /* another call was running; nothing was done */
/* Host codes the driver's open gives on this project's hosts. */
#define TALVORN_RESULT_ACCESS_DENIED 5     /* the host refused the driver (no port access) */
#define TALVORN_RESULT_OPEN_FAILED 110     /* the driver could not be opened */

/* A result of TALVORN_FindDevices in words: never NULL. Any other nonzero
 * result is the code that the host's open of the driver returned. */
static inline const char *TALVORN_ResultText(int result)
{
    switch (result) {
    case TALVORN_RESULT_OK:
        return "the detection ran to its end";
    case TALVORN_RESULT_ACCESS_VIOLATION:
        return "an access violation was caught during the call; the list is empty";
    case TALVORN_RESULT_ACCESS_DENIED:
        return "the driver could not be opened: the host denied access to the ports";
    case TALVORN_RESULT_OPEN_FAILED:
        return "the driver could not be opened";
    case TALVORN_RESULT_BUSY:
        return "another call of TALVORN_FindDevices was running; nothing was done";
    default:
        return "the driver could not be opened: the host's open returned this code";
    }
}

/* The name of a type code ("DT_SB16"), or NULL for a code that has none. */
static inline const char *TALVORN_DeviceTypeName(int type)
{
    switch (type) {
#define TALVORN_TYPE_NAME_CASE(name, value) \
    case value:                             \
        return #name;
        TALVORN_DEVICE_TYPES(TALVORN_TYPE_NAME_CASE)
#undef TALVORN_TYPE_NAME_CASE
    default:
        return NULL;
    }
}

#ifdef __cplusplus
}
#endif

#endif /* TALVORN_H */
