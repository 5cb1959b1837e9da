/* guard_caller_test.c: a C caller's signal set-up around the shared library's calls: what the library leaves, where a fault it passes on goes, one call at a time. */
#define _GNU_SOURCE /* sigaltstack, SA_ONSTACK, MAP_ANONYMOUS, RTLD_NOLOAD */

#include <dlfcn.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "talvorn.h"

/* Usage: guard_caller_test LIBRARY CASE
 * TALVORN_MACHINE names a machine with an access violation at the close of
 * the first call of each process (tests/c/fault-at-close.toml): the first
 * call of a fresh load returns 1, later calls 0 with one DT_SB16 record. */

#define BUSY TALVORN_RESULT_BUSY /* a call while another runs */
#define VARIABLE "MULTIMEDIAEXCEPTIONHANDLER"

typedef int (*FindDevicesFn)(DeviceRecord *);

static const char *library_path;
static void *library;
static FindDevicesFn find_devices;
static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stdout, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static void load(void) {
    library = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("dlopen: %s\n", dlerror());
        exit(1);
    }
    *(void **)(&find_devices) = dlsym(library, "TALVORN_FindDevices");
    if (!find_devices) exit(1);
}

/* ------------------------------------------------------------------------
 * The caller's signal state, compared field by field. */

struct signal_state {
    struct sigaction action;
    stack_t stack;
    sigset_t mask;
};

static void state_now(struct signal_state *s) {
    memset(s, 0, sizeof *s);
    sigaction(SIGSEGV, NULL, &s->action);
    sigaltstack(NULL, &s->stack);
    pthread_sigmask(SIG_BLOCK, NULL, &s->mask);
}

static int same_state(const struct signal_state *a, const struct signal_state *b) {
    int sig, same = 1;
    if (a->action.sa_sigaction != b->action.sa_sigaction) same = 0, printf("SIGSEGV handler differs\n");
    if (a->action.sa_flags != b->action.sa_flags) same = 0, printf("SIGSEGV flags differ: %#x, %#x\n", (unsigned)a->action.sa_flags, (unsigned)b->action.sa_flags);
    for (sig = 1; sig < 65; ++sig) {
        if (sigismember(&a->action.sa_mask, sig) != sigismember(&b->action.sa_mask, sig))
            same = 0, printf("SIGSEGV handler's mask differs in signal %d\n", sig);
        if (sigismember(&a->mask, sig) != sigismember(&b->mask, sig))
            same = 0, printf("the thread's mask differs in signal %d\n", sig);
    }
    if (a->stack.ss_sp != b->stack.ss_sp || a->stack.ss_size != b->stack.ss_size ||
        a->stack.ss_flags != b->stack.ss_flags)
        same = 0, printf("the alternate stack differs\n");
    return same;
}

static char caller_stack[64 * 1024];

static void use_caller_stack(void) {
    stack_t st;
    st.ss_sp = caller_stack;
    st.ss_size = sizeof caller_stack;
    st.ss_flags = 0;
    sigaltstack(&st, NULL);
}

/* The caller's handler: notes how the kernel delivered the fault and jumps
 * out of it, as a caller that recovers by itself does. */
static sigjmp_buf caller_jump;
static volatile sig_atomic_t ran, on_caller_stack, segv_blocked, disposition_reset, disposition_ours;

static void caller_handler(int sig, siginfo_t *info, void *context) {
    char here;
    sigset_t now;
    struct sigaction action;
    (void)sig, (void)info, (void)context;
    ran = 1;
    on_caller_stack = &here >= caller_stack && &here < caller_stack + sizeof caller_stack;
    pthread_sigmask(SIG_BLOCK, NULL, &now);
    segv_blocked = sigismember(&now, SIGSEGV);
    sigaction(SIGSEGV, NULL, &action);
    disposition_reset = action.sa_handler == SIG_DFL;
    disposition_ours = action.sa_sigaction == caller_handler;
    siglongjmp(caller_jump, 1);
}

static void install_caller_handler(int flags) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = caller_handler;
    sa.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGUSR2);
    sigaction(SIGSEGV, &sa, NULL);
}

/* A call whose fault the library passes on to the caller's handler, which
 * jumps out: returns 1 when the handler ran, 0 when the call returned. */
static int call_jumping_out(DeviceRecord *devices) {
    ran = 0;
    if (sigsetjmp(caller_jump, 1) == 0) {
        find_devices(devices);
        return 0;
    }
    return ran;
}

/* A fault outside any call. */
static void fault_outside_a_call(void) {
    volatile char *page = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ran = 0;
    if (sigsetjmp(caller_jump, 1) == 0) page[0] = 1;
    munmap((void *)page, 4096);
}

/* ------------------------------------------------------------------------
 * Cases. */

/* A fault passed on reaches the caller's handler with the caller's flags
 * and stack, after the library's own state is gone: the library's handler
 * is not in while the caller's runs, nothing is left after the jump out, a
 * later call runs, a later fault outside a call reaches the caller, and the
 * unload changes nothing. */
static void passed_on(int flags, int want_stack, int want_blocked, int want_reset) {
    struct signal_state before, after, expected;
    DeviceRecord devices[MAX_DEVICES];
    setenv(VARIABLE, "OFF", 1);
    if (flags & SA_ONSTACK) use_caller_stack();
    install_caller_handler(flags);
    state_now(&before);
    load();
    CHECK(call_jumping_out(devices) == 1);
    CHECK(on_caller_stack == want_stack);
#ifdef __SANITIZE_THREAD__ /* ThreadSanitizer runs handlers from a handler of its own, with its mask */
    (void)want_blocked;
#else
    CHECK(segv_blocked == want_blocked);
#endif
    CHECK(disposition_reset == want_reset);
    CHECK(want_reset || disposition_ours);
    state_now(&after);
    expected = before;
    if (want_reset) expected.action = after.action;
    CHECK(same_state(&expected, &after));

    unsetenv(VARIABLE);
    memset(devices, 0x5A, sizeof devices);
    CHECK(find_devices(devices) == 0);
    CHECK(devices[0].type == DT_SB16);
    state_now(&after);
    CHECK(same_state(&expected, &after));
    if (!want_reset) {
        fault_outside_a_call();
        CHECK(ran);
        CHECK(on_caller_stack == want_stack);
    }
    dlclose(library);
    state_now(&after);
    CHECK(same_state(&expected, &after));
}

static void case_alternate_stack(void) { passed_on(SA_ONSTACK, 1, 1, 0); }
static void case_resethand(void) { passed_on(SA_RESETHAND, 0, 1, 1); }
static void case_nodefer(void) { passed_on(SA_NODEFER, 0, 0, 0); }

/* The caller blocks or ignores SIGSEGV: a recovered fault gives 1 and the
 * caller's state back; a fault passed on ends the process by SIGSEGV, as
 * the kernel ends it for a fault it cannot deliver. */
static void blocked_or_ignored(int ignore) {
    struct signal_state before, after;
    DeviceRecord devices[MAX_DEVICES];
    pid_t child;
    int status;
    sigset_t segv;
    if (ignore) {
        signal(SIGSEGV, SIG_IGN);
    } else {
        sigemptyset(&segv);
        sigaddset(&segv, SIGSEGV);
        pthread_sigmask(SIG_BLOCK, &segv, NULL);
    }
    state_now(&before);
    load();
    unsetenv(VARIABLE);
    CHECK(find_devices(devices) == 1);
    state_now(&after);
    CHECK(same_state(&before, &after));
    dlclose(library);

    fflush(stdout);
    child = fork();
    if (child == 0) {
        setenv(VARIABLE, "OFF", 1);
        load();
        find_devices(devices);
        _exit(0);
    }
    CHECK(waitpid(child, &status, 0) == child);
    CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
}

static void case_blocked(void) { blocked_or_ignored(0); }
static void case_ignored(void) { blocked_or_ignored(1); }

/* Loads and unloads, each load with a recovered fault, a fault passed on
 * and jumped out of, and an ordinary call: the caller's handler is in after
 * every unload. */
static void case_dlopen_loop(void) {
    struct signal_state before, after;
    DeviceRecord devices[MAX_DEVICES];
    int i, unloaded = 0;
    install_caller_handler(0);
    state_now(&before);
    for (i = 0; i < 300; ++i) {
        load();
        if (i % 2) {
            setenv(VARIABLE, "OFF", 1);
            CHECK(call_jumping_out(devices) == 1);
            unsetenv(VARIABLE);
        } else {
            CHECK(find_devices(devices) == 1);
        }
        CHECK(find_devices(devices) == 0);
        dlclose(library);
        unloaded += dlopen(library_path, RTLD_NOW | RTLD_NOLOAD) == NULL;
        state_now(&after);
        CHECK(same_state(&before, &after));
        if (failures) break;
    }
    CHECK(unloaded == i);
    fault_outside_a_call();
    CHECK(ran);
}

/* Two threads call at once: every call returns 0 with the machine's record,
 * or BUSY with the array untouched. */
#define THREAD_CALLS 3000
static int busy_seen[2], bad_result[2], bad_records[2];

static void *calling_thread(void *arg) {
    int me = (int)(size_t)arg, n, rc;
    DeviceRecord devices[MAX_DEVICES], pattern[MAX_DEVICES];
    memset(pattern, 0x77, sizeof pattern);
    for (n = 0; n < THREAD_CALLS; ++n) {
        memcpy(devices, pattern, sizeof devices);
        rc = find_devices(devices);
        if (rc == BUSY) {
            ++busy_seen[me];
            if (memcmp(devices, pattern, sizeof devices) != 0) ++bad_records[me];
        } else if (rc != 0) {
            ++bad_result[me];
        } else if (devices[0].type != DT_SB16 || devices[1].type != DT_EMPTY || devices[0].port != 0x220) {
            ++bad_records[me];
        }
    }
    return NULL;
}

static void case_threads(void) {
    pthread_t t[2];
    DeviceRecord devices[MAX_DEVICES];
    int i;
    load();
    CHECK(find_devices(devices) == 1); /* the machine's fault, out of the way */
    for (i = 0; i < 2; ++i) pthread_create(&t[i], NULL, calling_thread, (void *)(size_t)i);
    for (i = 0; i < 2; ++i) pthread_join(t[i], NULL);
    for (i = 0; i < 2; ++i) {
        CHECK(bad_result[i] == 0);
        CHECK(bad_records[i] == 0);
    }
    printf("calls refused as busy: %d and %d of %d each\n", busy_seen[0], busy_seen[1], THREAD_CALLS);
    CHECK(find_devices(devices) == 0);
    dlclose(library);
}

/* A timer's handler calls while the program's own calls run: it gets BUSY
 * when it interrupted one, else a complete result; the program's calls are
 * never disturbed. */
static volatile sig_atomic_t handler_calls, handler_busy, handler_bad;
static DeviceRecord handler_devices[MAX_DEVICES];

static void timer_handler(int sig) {
    int rc;
    (void)sig;
    memset(handler_devices, 0x77, sizeof handler_devices);
    rc = find_devices(handler_devices);
    ++handler_calls;
    if (rc == BUSY) {
        ++handler_busy;
        if (handler_devices[0].type != 0x77) ++handler_bad;
    } else if (rc != 0 || handler_devices[0].type != DT_SB16) {
        ++handler_bad;
    }
}

static void case_signal_handler(void) {
    struct sigaction sa;
    struct itimerval every = {{0, 200}, {0, 200}}, off = {{0, 0}, {0, 0}};
    DeviceRecord devices[MAX_DEVICES];
    int n, rc, bad = 0;
    load();
    CHECK(find_devices(devices) == 1);
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = timer_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPROF, &sa, NULL);
    setitimer(ITIMER_PROF, &every, NULL);
    for (n = 0; n < 20000 && handler_busy < 20; ++n) {
        rc = find_devices(devices);
        if (rc != 0 || devices[0].type != DT_SB16 || devices[1].type != DT_EMPTY) ++bad;
    }
    setitimer(ITIMER_PROF, &off, NULL);
    signal(SIGPROF, SIG_IGN);
    CHECK(bad == 0);
    CHECK(handler_bad == 0);
    printf("%d calls; the handler called %d times, %d of them refused as busy\n", n, (int)handler_calls,
           (int)handler_busy);
    dlclose(library);
}

/* Calls in one process without anyone reading a log: memory stays flat. */
static long resident_kb(void) {
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static void case_bounded(void) {
    DeviceRecord devices[MAX_DEVICES];
    long start;
    int n;
    load();
    for (n = 0; n < 100; ++n) find_devices(devices);
    start = resident_kb();
    for (n = 0; n < 5000; ++n) CHECK(find_devices(devices) == 0);
    printf("resident before %ld KB, after 5000 more calls %ld KB\n", start, resident_kb());
    CHECK(resident_kb() - start < 2048);
    dlclose(library);
}

struct test_case {
    const char *name;
    void (*run)(void);
};

static const struct test_case cases[] = {
    {"alternate-stack", case_alternate_stack},
    {"resethand", case_resethand},
    {"nodefer", case_nodefer},
    {"blocked", case_blocked},
    {"ignored", case_ignored},
    {"dlopen-loop", case_dlopen_loop},
    {"threads", case_threads},
    {"signal-handler", case_signal_handler},
    {"bounded", case_bounded},
};

int main(int argc, char **argv) {
    size_t i;
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY CASE\n", argv[0]);
        return 2;
    }
    library_path = argv[1];
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (strcmp(argv[2], cases[i].name) != 0) continue;
        cases[i].run();
        if (failures) return 1;
        printf("%s: passed\n", cases[i].name);
        return 0;
    }
    fprintf(stderr, "%s: no such case\n", argv[2]);
    return 2;
}
