// libjpeg driven directly, for the tests and benchmarks that make or read
// JPEG files without our codec: its fatal errors come back as an exception
// in its own words instead of ending the program, and its objects are
// destroyed whatever happens.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t but includes neither
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace quvo::test {

// libjpeg gave up: what() is its message.
class LibjpegError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error leaves `work` by a long jump back into the harness, past its
// frames: while it calls libjpeg, it may hold nothing with a destructor.
using CompressWork = std::function<void(jpeg_compress_struct& cinfo)>;
using DecompressWork = std::function<void(jpeg_decompress_struct& cinfo)>;

// A compress object, created and writing into memory, for `work` to set up
// and run (defaults, fields, start, rows, finish): the bytes it wrote.
std::vector<uint8_t> CompressWithLibjpeg(const CompressWork& work);

// A decompress object, created and reading `jpeg`, for `work` to read with.
void DecompressWithLibjpeg(std::span<const uint8_t> jpeg, const DecompressWork& work);

}  // namespace quvo::test
