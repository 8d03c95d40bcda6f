// What this process can still map: the gaps between its mappings, as
// /proc/self/maps lists them. A 32-bit process has 4 GiB at most to hold the
// picture, its history and what an effect takes while it runs; the history
// is kept within what is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quvo::host {

// Gaps smaller than this hold no picture's buffer and are not counted.
inline constexpr uint64_t kUsableGap = uint64_t{1} << 20;

// The bytes that buffers of `block` bytes (kUsableGap at least) can take in
// the gaps between the mappings that `maps` lists (/proc/self/maps' lines,
// in address order), from `lowest` (the lowest address mmap gives) to the
// end of the highest mapping (the stack's, at the top of what the process
// can address): a gap holds only whole buffers.
uint64_t UnmappedBytes(std::string_view maps, uint64_t block = kUsableGap,
                       uint64_t lowest = 0x10000);

// The same for this process now; none when /proc cannot be read.
std::optional<uint64_t> UnmappedBytes(uint64_t block = kUsableGap);

}  // namespace quvo::host
