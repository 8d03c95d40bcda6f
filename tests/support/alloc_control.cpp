#include "alloc_control.h"

#include <cstdlib>
#include <map>
#include <mutex>

// This library is not linked with --wrap itself: its calls reach the real
// allocator (or a sanitizer's), and its own bookkeeping goes through
// operator new, which no one wraps.

namespace {

std::mutex lock;
int failAt = 0;
int unknownFrees = 0;
// Never destroyed: wrapped code may still free during the program's exit.
std::vector<size_t>& Sizes() {
  static auto& sizes = *new std::vector<size_t>;
  return sizes;
}
std::map<void*, size_t>& Live() {
  static auto& live = *new std::map<void*, size_t>;
  return live;
}

// Counts one request; false when it is the one armed to fail.
bool Admit(size_t size) {
  Sizes().push_back(size);
  return !(failAt > 0 && --failAt == 0);
}

void Forget(void* p) {
  if (p && Live().erase(p) == 0) ++unknownFrees;
}

}  // namespace

extern "C" {

QUVO_ALLOC_API void* __wrap_malloc(size_t size) {
  std::lock_guard guard(lock);
  if (!Admit(size)) return nullptr;
  void* p = malloc(size);
  if (p) Live()[p] = size;
  return p;
}

QUVO_ALLOC_API void __wrap_free(void* p) {
  {
    std::lock_guard guard(lock);
    Forget(p);
  }
  free(p);
}

}  // extern "C"

namespace quvo::test {

void FailNthAllocation(int n) {
  std::lock_guard guard(lock);
  failAt = n;
}

int AllocationsSeen() {
  std::lock_guard guard(lock);
  return static_cast<int>(Sizes().size());
}

size_t LiveAllocations() {
  std::lock_guard guard(lock);
  return Live().size();
}

void ResetAllocationCounts() {
  std::lock_guard guard(lock);
  failAt = 0;
  unknownFrees = 0;
  Sizes().clear();
  Live().clear();
}

bool ForgetAllocation(void* p) {
  std::lock_guard guard(lock);
  return Live().erase(p) != 0;
}

std::vector<size_t> AllocationSizes() {
  std::lock_guard guard(lock);
  return Sizes();
}

std::vector<LiveBlock> LiveBlocks() {
  std::lock_guard guard(lock);
  std::vector<LiveBlock> blocks;
  for (auto [p, size] : Live()) blocks.push_back({p, size});
  return blocks;
}

int UnknownFrees() {
  std::lock_guard guard(lock);
  return unknownFrees;
}

}  // namespace quvo::test
