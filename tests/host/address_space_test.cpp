// What the process can still map, from /proc/self/maps' lines: the gaps
// between mappings large enough to hold a picture's buffer.
#include "editor/address_space.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>

namespace quvo::host {
namespace {

TEST(AddressSpace, GapsBetweenMappingsAreCountedFromTheLowestToTheTop) {
  const struct {
    const char* maps;
    uint64_t unmapped;
    uint64_t block = kUsableGap;
  } cases[] = {
      {"", 0},
      // From the lowest address to the first mapping, then between them.
      {"00110000-00120000 r-xp 00000000 08:01 1 /bin/a\n"
       "00320000-00330000 rw-p 00000000 00:00 0\n",
       0x100000 + 0x200000},
      // Gaps under a megabyte hold no buffer; what lies above the highest
      // mapping (the stack) is no one's.
      {"00010000-00100000 r-xp 00000000 08:01 1 /bin/a\n"
       "00180000-00200000 rw-p 00000000 00:00 0\n"
       "ff000000-ff100000 rw-p 00000000 00:00 0 [stack]\n",
       0xff000000 - 0x200000},
      // A line that is no mapping is passed over; so is an overlap.
      {"header\n00010000-00300000 r-xp 0 0 0\n00200000-00400000 r-xp 0 0 0\n"
       "00600000-00700000 r-xp 0 0 0",
       0x200000},
      // Buffers of 3 MB: two in a gap of 7, none in one of 2.
      {"00110000-00120000 r-xp 0 0 0\n00820000-00830000 r-xp 0 0 0\n"
       "00a30000-00a40000 r-xp 0 0 0",
       0x600000, 0x300000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maps);
    EXPECT_EQ(UnmappedBytes(c.maps, c.block), c.unmapped);
  }
}

TEST(AddressSpace, AMappingMadeIsNoLongerFree) {
  const auto before = UnmappedBytes();
  ASSERT_TRUE(before);
  constexpr size_t kSize = size_t{64} << 20;
  void* reserved =
      mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  const auto after = UnmappedBytes();
  munmap(reserved, kSize);
  ASSERT_TRUE(after);
  // Other threads may map a little meanwhile.
  EXPECT_LE(*after + kSize, *before + (uint64_t{4} << 20));
  EXPECT_GE(*after + kSize, *before - (uint64_t{16} << 20));
}

}  // namespace
}  // namespace quvo::host
