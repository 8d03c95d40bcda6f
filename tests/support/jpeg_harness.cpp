/*
 * Runs a caller's libjpeg work and turns a fatal library error into a LibjpegError. Each entry
 * point installs the error handler, calls a helper that sets the jump target and runs the work,
 * destroys the libjpeg object on either outcome, and only then throws.
 */
#include "jpeg_harness.h"

#include <csetjmp>
#include <cstdlib>

namespace quvo::test {

namespace {

// pub has to stay the first member: libjpeg keeps a pointer to it alone, which JumpBack casts back
// to the whole struct.
struct Errors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<Errors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

template <typename Info>
void Catch(Info& cinfo, Errors& errors) {
  // Must come before the object is created, since creation can already report an error through
  // cinfo.err.
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JumpBack;
}

// The frames setjmp is called in: nothing in them with a destructor, and
// nothing changed after it that is read once an error jumps back.
bool Compressed(jpeg_compress_struct* cinfo, Errors* errors, const CompressWork* work,
                unsigned char** out, unsigned long* size) {
  // setjmp gives 0 on the direct call and 1 when JumpBack lands here, so false means an error cut
  // the work off.
  if (setjmp(errors->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, out, size);
  (*work)(*cinfo);
  return true;
}

bool Decompressed(jpeg_decompress_struct* cinfo, Errors* errors, std::span<const uint8_t> jpeg,
                  const DecompressWork* work) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, jpeg.data(), jpeg.size());
  (*work)(*cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> CompressWithLibjpeg(const CompressWork& work) {
  jpeg_compress_struct cinfo{};
  Errors errors{};
  Catch(cinfo, errors);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool written = Compressed(&cinfo, &errors, &work, &out, &size);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + (written ? size : 0));
  std::free(out);
  if (!written) throw LibjpegError(errors.message);
  return bytes;
}

void DecompressWithLibjpeg(std::span<const uint8_t> jpeg, const DecompressWork& work) {
  jpeg_decompress_struct cinfo{};
  Errors errors{};
  Catch(cinfo, errors);
  const bool read = Decompressed(&cinfo, &errors, jpeg, &work);
  jpeg_destroy_decompress(&cinfo);
  if (!read) throw LibjpegError(errors.message);
}

}  // namespace quvo::test
