// JPEG through libjpeg(-turbo): grey, YCbCr, RGB and CMYK/YCCK files read to
// RGB; RGB written at a chosen quality.
//
// libjpeg's error_exit would print and exit(); ours keeps the message and
// longjmps back into the C-style function that called libjpeg, whose frame
// holds nothing with a destructor. The structures and all memory are owned
// by the C++ code around those functions.
//
// Warnings: "premature end of file" is what libjpeg says when the data runs
// out (it pads the rest with grey), so it is raised as "truncated". Other
// warnings mark data libjpeg recovered from, as other viewers do; they are
// dropped without printing.
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t but includes neither
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/codecs.h"

namespace quvo::image::detail {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int code;
  char text[JMSG_LENGTH_MAX];
};

void OnErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  errors->code = errors->pub.msg_code;
  (*errors->pub.format_message)(cinfo, errors->text);
  std::longjmp(errors->jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level < 0 && errors->pub.msg_code == JWRN_JPEG_EOF) OnErrorExit(cinfo);
}

void OnOutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager* errors) {
  jpeg_std_error(&errors->pub);
  errors->pub.error_exit = OnErrorExit;
  errors->pub.emit_message = OnEmitMessage;
  errors->pub.output_message = OnOutputMessage;
  errors->code = 0;
  errors->text[0] = '\0';
}

class Decompressor {
 public:
  Decompressor() {
    InstallErrorManager(&errors_);
    cinfo_.err = &errors_.pub;
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  // Safe on a structure that was never created, or half created: it is zero.
  ~Decompressor() { jpeg_destroy_decompress(&cinfo_); }

  jpeg_decompress_struct* cinfo() { return &cinfo_; }
  ErrorManager* errors() { return &errors_; }

  [[noreturn]] void Fail() const {
    switch (errors_.code) {
      case JWRN_JPEG_EOF:
        throw ImageError(kTruncated);
      case JERR_IMAGE_TOO_BIG:
        throw ImageError(TooLargeMessage(cinfo_.image_width, cinfo_.image_height));
      case JERR_EMPTY_IMAGE:
        throw ImageError(kNoPixels);
      case JERR_OUT_OF_MEMORY:
        throw std::bad_alloc();
      default:
        throw ImageError(std::string("damaged JPEG file (") + errors_.text + ")");
    }
  }

 private:
  jpeg_decompress_struct cinfo_{};
  ErrorManager errors_{};
};

bool ReadHeader(jpeg_decompress_struct* cinfo, ErrorManager* errors,
                std::span<const uint8_t> bytes) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, bytes.data(), bytes.size());
  jpeg_read_header(cinfo, TRUE);
  return true;
}

// Adobe's CMYK files store the inks inverted (0 is full ink); others do not.
// Each channel becomes the share of paper its ink leaves, times black's.
void CmykToRgb(const uint8_t* cmyk, uint32_t width, bool inverted, uint8_t* rgb) {
  const unsigned flip = inverted ? 0 : 255;
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned paper = cmyk[3] ^ flip;
    rgb[0] = static_cast<uint8_t>(((cmyk[0] ^ flip) * paper + 127) / 255);
    rgb[1] = static_cast<uint8_t>(((cmyk[1] ^ flip) * paper + 127) / 255);
    rgb[2] = static_cast<uint8_t>(((cmyk[2] ^ flip) * paper + 127) / 255);
  }
}

// Decodes into rgb, width × height × 3 bytes; row is one row of four-byte
// pixels when the output is CMYK, else null.
bool ReadPixels(jpeg_decompress_struct* cinfo, ErrorManager* errors, uint8_t* rgb, uint8_t* row) {
  if (setjmp(errors->jump)) return false;
  jpeg_start_decompress(cinfo);
  const size_t stride = static_cast<size_t>(cinfo->output_width) * 3;
  const bool inverted = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < cinfo->output_height) {
    uint8_t* to = rgb + cinfo->output_scanline * stride;
    JSAMPROW rows[1] = {row ? row : to};
    jpeg_read_scanlines(cinfo, rows, 1);
    if (row) CmykToRgb(row, cinfo->output_width, inverted, to);
  }
  // Nothing after the last row is needed; a missing end marker is no loss.
  jpeg_abort_decompress(cinfo);
  return true;
}

class Compressor {
 public:
  Compressor() {
    InstallErrorManager(&errors_);
    cinfo_.err = &errors_.pub;
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    jpeg_destroy_compress(&cinfo_);
    std::free(output_);  // jpeg_mem_dest's buffer, allocated with malloc
  }

  jpeg_compress_struct* cinfo() { return &cinfo_; }
  ErrorManager* errors() { return &errors_; }
  unsigned char** output() { return &output_; }
  unsigned long* outputSize() { return &outputSize_; }

  [[noreturn]] void Fail() const {
    if (errors_.code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    throw ImageError(std::string("cannot encode JPEG (") + errors_.text + ")");
  }

 private:
  jpeg_compress_struct cinfo_{};
  ErrorManager errors_{};
  unsigned char* output_ = nullptr;
  unsigned long outputSize_ = 0;
};

bool WritePixels(jpeg_compress_struct* cinfo, ErrorManager* errors, const Image* image, int quality,
                 unsigned char** output, unsigned long* outputSize) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, output, outputSize);
  cinfo->image_width = static_cast<JDIMENSION>(image->width);
  cinfo->image_height = static_cast<JDIMENSION>(image->height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  // No optimize_coding: it would keep the coefficients of the whole image,
  // too much for a 100-megapixel picture in a 32-bit process.
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const size_t stride = static_cast<size_t>(image->width) * 3;
  while (cinfo->next_scanline < cinfo->image_height) {
    // libjpeg's rows are not const, but it only reads them.
    JSAMPROW rows[1] = {const_cast<uint8_t*>(image->rgb.data()) + cinfo->next_scanline * stride};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

Image DecodeJpeg(std::span<const uint8_t> bytes, const ReadOptions& options) {
  Decompressor decompressor;
  jpeg_decompress_struct* cinfo = decompressor.cinfo();
  if (!ReadHeader(cinfo, decompressor.errors(), bytes)) decompressor.Fail();

  CheckDimensions(cinfo->image_width, cinfo->image_height, options);
  bool cmyk = false;
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo->out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo->out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      throw ImageError("JPEG with " + std::to_string(cinfo->num_components) +
                       " colour components is not supported");
  }

  Image image = AllocateImage(cinfo->image_width, cinfo->image_height, false);
  std::vector<uint8_t> row(cmyk ? static_cast<size_t>(cinfo->image_width) * 4 : 0);
  if (!ReadPixels(cinfo, decompressor.errors(), image.rgb.data(), cmyk ? row.data() : nullptr))
    decompressor.Fail();
  return image;
}

std::vector<uint8_t> EncodeJpeg(const Image& image, int quality) {
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
    throw ImageError("JPEG files hold at most " + std::to_string(JPEG_MAX_DIMENSION) + " \u00d7 " +
                     std::to_string(JPEG_MAX_DIMENSION) + " pixels");
  Compressor compressor;
  if (!WritePixels(compressor.cinfo(), compressor.errors(), &image, quality, compressor.output(),
                   compressor.outputSize()))
    compressor.Fail();
  const unsigned char* output = *compressor.output();
  return std::vector<uint8_t>(output, output + *compressor.outputSize());
}

}  // namespace quvo::image::detail
