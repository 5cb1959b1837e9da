// allocation_counter.cpp: the allocation counter: the glibc allocator replaced, or the sanitizer's allocation hook.
//
// Without a sanitizer the program defines malloc, calloc, realloc and free
// itself (glibc lets a program replace its allocator, and its own code, stdio
// included, then allocates through them) and hands each to glibc's
// __libc_* entry; the global operator new is replaced too, so that an
// allocation of C++ code is counted as such even where the C++ runtime would
// not reach malloc. Under AddressSanitizer the sanitizer owns the allocator
// and every allocation, C++ ones included, goes through it: its hook counts.
#include "alloc/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> Armed{false};
std::atomic<std::size_t> Allocations{0};
std::atomic<std::size_t> OperatorNews{0};

void Note() {
    if (Armed.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace talvorn::testing {

void ArmAllocationCounter() {
    Allocations = 0;
    OperatorNews = 0;
    Armed = true;
}

AllocationCount DisarmAllocationCounter() {
    Armed = false;
    return {Allocations.load(), OperatorNews.load()};
}

}  // namespace talvorn::testing

#if defined(__SANITIZE_ADDRESS__)

// The sanitizer runtime's hook (declared here: GCC ships no header for it).
// Both functions are called for every allocation and release it makes.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_allocate)(const volatile void*, std::size_t),
                                                         void (*on_free)(const volatile void*));

namespace {

void OnAllocate(const volatile void*, std::size_t) { Note(); }
void OnFree(const volatile void*) {}

// Installed before main, so that nothing escapes the hook once armed.
const bool HooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;

}  // namespace

const char* talvorn::testing::AllocationCounterMethod() {
    return HooksInstalled ? "the sanitizer's allocation hook (malloc, calloc, realloc and operator new alike)"
                          : "none: the sanitizer refused the hook";
}

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
    Note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    Note();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    Note();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}

namespace {

void* CountedNew(std::size_t size) {
    if (Armed.load(std::memory_order_relaxed)) OperatorNews.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size ? size : 1);  // counted as an allocation there
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (Armed.load(std::memory_order_relaxed)) OperatorNews.fetch_add(1, std::memory_order_relaxed);
    Note();
    std::size_t a = static_cast<std::size_t>(align);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);  // not a counted entry: counted here
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

const char* talvorn::testing::AllocationCounterMethod() {
    return "malloc, calloc and realloc replaced (glibc's own calls included), operator new replaced";
}

#endif
