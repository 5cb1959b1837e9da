// hostapi.h: every host service the detection uses, named and shaped as the host names them.
//
// The detection code includes this header and nothing else of the host. What
// serves a call (the simulated PC, this computer's real ports, a test's
// recorder) is chosen when the host is set up, never here. Each service is
// documented with its contract: what is passed, what comes back, and what it
// must not do.
#pragma once

#include <csetjmp>
#include <cstdint>

typedef uint32_t ULONG;
typedef uint16_t USHORT;
typedef uint8_t UCHAR;
typedef ULONG APIRET;  // a host return code; 0 is success
typedef ULONG HFILE;   // a file handle; 0 never designates an open file

// Return codes of the host that the host side of this project gives.
constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_BAD_COMMAND = 22;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_ENVVAR_NOT_FOUND = 203;

// ---------------------------------------------------------------------------
// Files and devices.

// Opens a file or device by name. On success returns 0 and stores a nonzero
// handle in *handle; on failure returns nonzero and leaves *handle alone.
// *action receives what the open did; ea_buffer is null for no extended
// attributes.
APIRET DosOpen(const char* file_name, HFILE* handle, ULONG* action, ULONG initial_size, ULONG attributes,
               ULONG open_flags, ULONG open_mode, void* ea_buffer);

// A device request of a category and function to an open device. The
// parameter packet (param_max bytes) goes to the driver; the data packet
// (data_max bytes, or null) may be written by it. param_len and data_len are
// in/out lengths, either may be null. A request that fails may leave the data
// packet unwritten.
APIRET DosDevIOCtl(HFILE handle, ULONG category, ULONG function, void* params, ULONG param_max, ULONG* param_len,
                   void* data, ULONG data_max, ULONG* data_len);

// Closes a handle. A failed close returns nonzero.
APIRET DosClose(HFILE handle);

// ---------------------------------------------------------------------------
// Time, environment, machine.

// Blocks the calling thread for ms milliseconds (or, on a host that records
// sleeps, only notes them). Returns 0.
APIRET DosSleep(ULONG ms);

// Looks up an environment variable of the process. Returns 0 and points
// *value at its text when it is set (the text may be empty), else
// ERROR_ENVVAR_NOT_FOUND with *value left alone. Safe inside an exception
// handler for "MULTIMEDIAEXCEPTIONHANDLER", which a guarded call answers
// as it was when the call registered its first handler.
APIRET DosScanEnv(const char* name, const char** value);

// Returns the machine's hardware flags; bit 2 (HW_CFG_MCA) marks a Micro
// Channel machine. The argument is reserved and is 0.
ULONG DosQueryABIOSSupport(ULONG reserved);
constexpr ULONG HW_CFG_MCA = 0x4;

// ---------------------------------------------------------------------------
// Per-thread exception handling.

constexpr ULONG XCPT_ACCESS_VIOLATION = 0xC0000005;
constexpr ULONG XCPT_CONTINUE_SEARCH = 0;     // the handler leaves the exception to earlier handlers
constexpr ULONG XCPT_CONTINUE_EXECUTION = 1;  // the handler has dealt with it; retry the access

struct EXCEPTIONREPORTRECORD {
    ULONG ExceptionNum;          // XCPT_ACCESS_VIOLATION for a memory fault
    ULONG fHandlerFlags;         // unwind notifications set bits here
    void* ExceptionAddress;      // the faulting address, where the host knows it
};

struct CONTEXTRECORD;  // the machine state at the fault; opaque to the detection

struct EXCEPTIONREGISTRATIONRECORD;
typedef ULONG ExceptionHandlerFn(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* registration,
                               CONTEXTRECORD* context, void* dispatcher_context);

// The host links these records into a chain per thread, newest first.
struct EXCEPTIONREGISTRATIONRECORD {
    EXCEPTIONREGISTRATIONRECORD* prev_structure;  // filled in by the host
    ExceptionHandlerFn* ExceptionHandler;
};

// Puts a record at the head of the calling thread's chain. From then on an
// access violation on this thread calls its handler, which may return
// XCPT_CONTINUE_SEARCH to pass it on or leave through HostJumpToRecoveryPoint.
// A fault that every handler passes on empties the chain and goes to
// whatever handled it before the first record was registered. Other faults
// never reach the chain. One thread's chain at a time: a registration on
// another thread while a chain is in use fails (ERROR_INVALID_PARAMETER).
APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* registration);

// Takes a record (and everything registered after it) off the calling
// thread's chain. When the chain is empty again, memory faults are handled
// as they were before the first registration.
APIRET DosUnsetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* registration);

// The head of the calling thread's chain, as a recovery point saves it.
EXCEPTIONREGISTRATIONRECORD* HostExceptionChainHead();

// ---------------------------------------------------------------------------
// The non-local jump. A recovery point holds the chain head at the moment it
// was taken and the processor state. Jumping to it unwinds the thread's chain
// back to that head (the host's DosUnwindException), then resumes where the
// point was taken, which returns the value given to the jump.
//
// Between taking a point and jumping to it, no object with a destructor may
// be alive in the frames that the jump leaves.
struct HostRecoveryPoint {
    EXCEPTIONREGISTRATIONRECORD* chain_head;
    sigjmp_buf jump;
};

// Saves the calling thread's chain head into the point; call it right
// before HostTakeRecoveryPoint.
inline void HostPrepareRecoveryPoint(HostRecoveryPoint* point) { point->chain_head = HostExceptionChainHead(); }

// Returns 0 when taken, the jump's value when resumed. A macro, because the
// frame that takes the point must be the one that is resumed; use it only as
// the whole condition of an if or compared with a constant. The point saves
// no signal mask (that would be a system call on every take): the jump puts
// back the mask the thread had when the point was taken, as the host knows
// it from the chain, so the thread must not change its mask in between.
#define HostTakeRecoveryPoint(point) sigsetjmp((point)->jump, 0)

// Unwinds the chain to the point's saved head, then resumes at the point.
[[noreturn]] void HostJumpToRecoveryPoint(HostRecoveryPoint* point, int value);

// ---------------------------------------------------------------------------
// The resource manager: adapters and the resources assigned to them.

typedef ULONG RMHANDLE;  // an adapter or resource handle; 0 names nothing

// A list of handles, as the resource manager fills it: capacity set by the
// caller, count set by the resource manager (how many it has, which may be
// more than capacity), then capacity handles. The caller's buffer is
// 4 + 4 * capacity bytes.
struct RMHandleListHead {
    USHORT capacity;
    USHORT count;
};
constexpr ULONG RM_HANDLE_LIST_HEAD_SIZE = 4;

// Node query reply: 528 bytes; the node type at offset 8, the address of the
// node's resource record at offset 16 (native pointer width).
constexpr USHORT RM_NODE_INFO_SIZE = 528;
constexpr ULONG RM_NODE_TYPE_OFFSET = 8;
constexpr ULONG RM_NODE_RESOURCE_OFFSET = 16;
constexpr ULONG RMTYPE_RESOURCE_NODE = 6;

// A resource record, 20 bytes.
struct RMResourceRecord {
    ULONG resourceType;  // RS_TYPE_IO, RS_TYPE_IRQ, RS_TYPE_DMA or another kind
    USHORT value;        // I/O base, interrupt level or DMA channel
    UCHAR data[14];      // further type-specific data
};
static_assert(sizeof(RMResourceRecord) == 20, "resource record is 20 bytes");
constexpr ULONG RS_TYPE_IO = 1;
constexpr ULONG RS_TYPE_IRQ = 2;
constexpr ULONG RS_TYPE_DMA = 4;

// Converts a device ID text to its numeric form. type is 2 for a device ID.
APIRET RMConvertID(ULONG* id, const char* text, USHORT type);

// Finds adapters by numeric device ID and writes their handles into list
// (an RMHandleListHead and its handles). The other arguments select the
// search; the detection passes 1, id, 0, 0, 0, 0, 1, 0xFFFF8006, list.
APIRET RMDevIDToHandleList(ULONG search_flags, ULONG device_id, ULONG function_id, ULONG serial, ULONG vendor,
                           ULONG parent, ULONG search_type, ULONG parent_handle, void* list);

// Writes an adapter's resource handles into list; count receives how many the
// adapter has. Succeeds also when list holds fewer.
APIRET RMHandleToResourceHandleList(RMHANDLE adapter, void* list);

// Answers a node query for a handle into reply (size bytes). Fails for a
// handle that names no node, 0 included.
APIRET RMGetNodeInfo(RMHANDLE handle, void* reply, USHORT size);
