// allocation_counter.h: counts every heap allocation of the process while armed (malloc, calloc, realloc, operator new).
#pragma once

#include <cstddef>

namespace talvorn::testing {

struct AllocationCount {
    std::size_t allocations = 0;  // malloc, calloc, realloc and operator new, however reached
    std::size_t operator_news = 0;  // of them, through operator new (0 where the counter cannot tell)
};

// Starts counting from zero; Disarm stops and returns what was counted.
void ArmAllocationCounter();
AllocationCount DisarmAllocationCounter();

// How this build counts, for the test's output.
const char* AllocationCounterMethod();

}  // namespace talvorn::testing
