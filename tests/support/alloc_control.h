// Allocation control for tests: code linked with -Wl,--wrap=malloc and
// -Wl,--wrap=free sends every allocation it makes through this shared
// library, which counts them, keeps the live blocks and
// can make any one of them fail. The test program links it too, to arm the
// failures and read the counts; only the wrapped code is seen, never the
// sanitizers' runtime or the rest of the program.
#pragma once

#include <cstddef>
#include <vector>

#if defined(__GNUC__)
#define QUVO_ALLOC_API __attribute__((visibility("default")))
#else
#define QUVO_ALLOC_API
#endif

namespace quvo::test {

// Makes the n-th allocation from now (1 = the next one) return null; 0
// disarms.
QUVO_ALLOC_API void FailNthAllocation(int n);
// Allocations asked for and blocks still live since the last reset.
QUVO_ALLOC_API int AllocationsSeen();
QUVO_ALLOC_API size_t LiveAllocations();
QUVO_ALLOC_API void ResetAllocationCounts();
// Forget a block whose ownership passed to someone who frees it elsewhere;
// false when it was not a live block.
QUVO_ALLOC_API bool ForgetAllocation(void* p);

// The size of every allocation asked for since the last reset, in order,
// the failed one included.
QUVO_ALLOC_API std::vector<size_t> AllocationSizes();
struct LiveBlock {
  void* address;
  size_t size;
  bool operator==(const LiveBlock&) const = default;
};
// The blocks made since the last reset and not yet freed, by address.
QUVO_ALLOC_API std::vector<LiveBlock> LiveBlocks();
// Frees, since the last reset, of a block that was not live: a double free,
// a block made before the reset, or one that came from an allocator not
// wrapped (calloc, realloc, strdup).
QUVO_ALLOC_API int UnknownFrees();

}  // namespace quvo::test
