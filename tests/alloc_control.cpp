#include "alloc_control.h"

#include <cstdlib>
#include <unordered_set>

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* p);

namespace {

int failAt = 0;
int seen = 0;
// Holds only blocks made while counting; its own storage comes from operator
// new, which is not wrapped.
std::unordered_set<void*>& Live() {
  static std::unordered_set<void*> live;
  return live;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  ++seen;
  if (failAt > 0 && --failAt == 0) return nullptr;
  void* p = __real_malloc(size);
  if (p) Live().insert(p);
  return p;
}

extern "C" void __wrap_free(void* p) {
  if (p) Live().erase(p);
  __real_free(p);
}

namespace quvo::test {

void FailNthAllocation(int n) { failAt = n; }
int AllocationsSeen() { return seen; }
size_t LiveAllocations() { return Live().size(); }
void ResetAllocationCounts() {
  seen = 0;
  failAt = 0;
  Live().clear();
}
void ForgetAllocation(void* p) { Live().erase(p); }

}  // namespace quvo::test
