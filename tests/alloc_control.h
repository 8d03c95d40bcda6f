// Allocation control for tests that link the module's code directly: the test
// program is linked with --wrap=malloc/--wrap=free, so every malloc the module
// makes passes through here and can be made to fail.
#pragma once

#include <cstddef>

namespace quvo::test {

// Makes the n-th malloc from now (1 = the next one) return null; 0 disarms.
void FailNthAllocation(int n);
// Mallocs seen and blocks still live since the last reset.
int AllocationsSeen();
size_t LiveAllocations();
void ResetAllocationCounts();
// Forget a block whose ownership passed to someone who frees it elsewhere.
void ForgetAllocation(void* p);

}  // namespace quvo::test
