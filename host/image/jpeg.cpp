// JPEG through libjpeg(-turbo): grey, YCbCr, RGB and CMYK/YCCK files read to
// RGB with what they carry besides the pixels (EXIF, XMP, ICC profile, IPTC,
// comments, JFIF density); RGB written at a chosen quality, subsampling and
// coding, with all of that put back: baseline files in strips on every core
// (jpeg_strips.h), optimised and progressive ones in one call.
//
// libjpeg's error_exit would print and exit(); ours keeps the message and
// longjmps back into the C-style function that called libjpeg, whose frame
// holds nothing with a destructor. The structures and all memory are owned
// by the C++ code around those functions.
//
// Warnings: libjpeg carries on past damaged data, making up what it could not
// read; a picture made up in part is not the file's, so the warnings that
// mean pixels are missing or invented (a bad Huffman or arithmetic code, a
// marker inside the data, a lost restart marker, a broken progression) are
// errors here ("damaged JPEG file (...)"). Those that lose nothing read the
// file with one warning line in libjpeg's words: stray bytes skipped before
// a marker, an unknown JFIF revision or Adobe transform, the end marker
// missing once every pixel's data was there.
// The data running out ("premature end of JPEG file") is remembered, not
// raised: libjpeg then makes up an end marker, and a file cut exactly at its
// end marker has every pixel. It is told apart from one cut inside a scan by
// the Huffman decoder, which warns as soon as it needs bits that are not
// there, and from one cut between scans by the scans' progress: once all is
// read, every component must have had its scans (and, progressive, every
// coefficient its last refinement). What follows the last row is read on to
// the end marker only to be told of: whatever is wrong there costs no pixel.
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t but includes neither
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "image/codecs.h"
#include "image/colour.h"
#include "image/jpeg_strips.h"
#include "image/ordered_work.h"
#include "threads/thread_pool.h"

namespace quvo::image::detail {

using jpeg::FindStripParts;
using jpeg::ShiftRestarts;
using jpeg::StripJoiner;
using jpeg::StripLayout;

namespace {

// CMYK rows read before they are turned into RGB together.
constexpr JDIMENSION kInkRows = 64;

// A message code of our own: the text says what is wrong.
constexpr int kOwnError = -1;
// The progress callback asked to stop: thrown on as Stopped.
constexpr int kStoppedError = -2;

// libjpeg's own encoder writes at most 18 scans for a component-by-component
// progression, and a scan script giving every coefficient of a component its
// own band writes 64 of them. A component in more scans than this is a file
// made to keep a decoder busy: every scan goes over all of the component's
// blocks again.
constexpr int kMostScansPerComponent = 100;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int code;
  char text[JMSG_LENGTH_MAX];
  bool ranOut;  // the data ended: libjpeg made up an end marker
  bool badIcc;  // the ICC profile's segments do not fit together
  // What libjpeg complained of that loses nothing, in its words, "; "
  // between; kept in place, since libjpeg calls in here and nothing may
  // throw through it.
  char harmless[4 * JMSG_LENGTH_MAX];
};

// Each kind of complaint once, and as many as there is room for.
void KeepHarmless(ErrorManager* errors, const char* text) {
  if (std::strstr(errors->harmless, text)) return;
  const size_t used = std::strlen(errors->harmless);
  const size_t room = sizeof errors->harmless - used;
  const char* separator = used > 0 ? "; " : "";
  if (std::strlen(separator) + std::strlen(text) < room)
    std::snprintf(errors->harmless + used, room, "%s%s", separator, text);
}

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  errors->code = errors->pub.msg_code;
  (*errors->pub.format_message)(cinfo, errors->text);
  std::longjmp(errors->jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  switch (errors->pub.msg_code) {
    case JWRN_JPEG_EOF:
      errors->ranOut = true;
      return;
    case JWRN_BOGUS_ICC:
      errors->badIcc = true;
      return;
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    // Bytes skipped before a marker: the data before it was whole, or the
    // decoder has said otherwise.
    case JWRN_EXTRANEOUS_DATA: {
      char text[JMSG_LENGTH_MAX];
      (*errors->pub.format_message)(cinfo, text);
      KeepHarmless(errors, text);
      return;
    }
    default:
      break;
  }
  OnErrorExit(cinfo);
}

void OnOutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager* errors) {
  jpeg_std_error(&errors->pub);
  errors->pub.error_exit = OnErrorExit;
  errors->pub.emit_message = OnEmitMessage;
  errors->pub.output_message = OnOutputMessage;
  errors->code = 0;
  errors->text[0] = '\0';
  errors->ranOut = false;
  errors->badIcc = false;
  errors->harmless[0] = '\0';
}

// Counts the scans each component is in, as they start, and stops a file
// whose scans would keep the decoder busy for no picture. While a file of
// several scans is taken in whole, before its first row, it tells the
// progress by the bytes taken: that is the first half of the work, the rows
// the second.
struct ScanCounter {
  jpeg_progress_mgr pub;
  int lastScan;
  int scans[MAX_COMPONENTS];
  Progress* progress;
  std::span<const uint8_t> input;
  bool takingIn;
};

void OnProgress(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);  // installed only for reading
  auto* counter = reinterpret_cast<ScanCounter*>(cinfo->progress);
  // Past the data, libjpeg reads an end marker of its own from elsewhere.
  const JOCTET* next = cinfo->src->next_input_byte;
  if (counter->takingIn && next >= counter->input.data() &&
      next <= counter->input.data() + counter->input.size() &&
      !counter->progress->Going(static_cast<uint64_t>(next - counter->input.data()),
                                uint64_t{2} * counter->input.size())) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    errors->code = kStoppedError;
    std::longjmp(errors->jump, 1);
  }
  if (cinfo->input_scan_number == counter->lastScan) return;
  counter->lastScan = cinfo->input_scan_number;
  for (int i = 0; i < cinfo->comps_in_scan; ++i) {
    const int component = cinfo->cur_comp_info[i]->component_index;
    if (++counter->scans[component] > kMostScansPerComponent) {
      auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
      errors->code = kOwnError;
      std::snprintf(errors->text, sizeof errors->text, "colour component %d in more than %d scans",
                    component + 1, kMostScansPerComponent);
      std::longjmp(errors->jump, 1);
    }
  }
}

std::string PrecisionMessage(int bits) {
  if (bits == 12 || bits == 16)
    return "JPEG with " + std::to_string(bits) + "-bit samples is not supported";
  return "damaged JPEG file (" + std::to_string(bits) + "-bit samples)";
}

// The frame markers libjpeg does not decode.
std::string ProcessMessage(int marker) {
  switch (marker) {
    case 0xc3:
    case 0xcb:
      return "lossless JPEG is not supported";
    case 0xc5:
    case 0xc6:
    case 0xc7:
    case 0xcd:
    case 0xce:
    case 0xcf:
      return "hierarchical JPEG is not supported";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "damaged JPEG file (frame marker 0x%02x)", marker);
      return text;
    }
  }
}

class Decompressor {
 public:
  Decompressor() {
    InstallErrorManager(&errors_);
    cinfo_.err = &errors_.pub;
    counter_.pub.progress_monitor = OnProgress;
    counter_.lastScan = 0;
    std::fill(std::begin(counter_.scans), std::end(counter_.scans), 0);
    counter_.progress = nullptr;
    counter_.takingIn = false;
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  // Safe on a structure that was never created, or half created: it is zero.
  ~Decompressor() { jpeg_destroy_decompress(&cinfo_); }

  jpeg_decompress_struct* cinfo() { return &cinfo_; }
  ErrorManager* errors() { return &errors_; }
  ScanCounter* counter() { return &counter_; }

  [[noreturn]] void Fail() const {
    if (errors_.code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (errors_.code == kStoppedError) throw Stopped();
    // Whatever went wrong after the data ran out, it ran out first.
    if (errors_.ranOut) throw ImageError(kTruncated);
    switch (errors_.code) {
      case JERR_IMAGE_TOO_BIG:
        throw ImageError(TooLargeMessage(cinfo_.image_width, cinfo_.image_height));
      case JERR_EMPTY_IMAGE:
        throw ImageError(kNoPixels);
      case JERR_BAD_PRECISION:
        throw ImageError(PrecisionMessage(errors_.pub.msg_parm.i[0]));
      case JERR_SOF_UNSUPPORTED:
        throw ImageError(ProcessMessage(errors_.pub.msg_parm.i[0]));
      default:
        throw ImageError(std::string("damaged JPEG file (") + errors_.text + ")");
    }
  }

 private:
  jpeg_decompress_struct cinfo_{};
  ErrorManager errors_{};
  ScanCounter counter_{};
};

// The segments that carry metadata are kept whole for reading after the
// header: APP1 (EXIF, XMP), APP2 (ICC), APP13 (IPTC) and comments.
bool ReadHeader(jpeg_decompress_struct* cinfo, ErrorManager* errors, jpeg_progress_mgr* progress,
                std::span<const uint8_t> bytes) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->progress = progress;
  jpeg_mem_src(cinfo, bytes.data(), bytes.size());
  for (int marker : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, JPEG_COM})
    jpeg_save_markers(cinfo, marker, 0xffff);
  jpeg_read_header(cinfo, TRUE);
  return true;
}

// The fewest 8 × 8 blocks' worth of bits the first scan can take, so that a
// header claiming a huge picture over a few bytes of data is refused before
// the picture's memory is taken. Every Huffman code is at least one bit
// long. A sequential scan codes each block as a DC difference and then
// either an end-of-block code or AC codes up to its last coefficient: two
// bits at least, and a flat picture coded with optimised tables takes just
// that. A progressive file's first scan must be a DC scan (AC coefficients
// before their DC break the progression): a code or a refinement bit a
// block, one bit at least; its AC scans can skip whole runs of blocks in a
// few bits. Arithmetic coding codes a flat block in a small fraction of a bit
// and sets no such bound: the limit on pixels alone caps what it claims.
// An interleaved scan codes whole MCUs, the blocks of its padding past the
// picture's edges among them; a scan of one component codes only the blocks
// that cover the picture. All counts stay far inside 64 bits: sides are
// under 2^16 and factors under 5.
uint64_t LeastFirstScanBits(const jpeg_decompress_struct* cinfo) {
  if (cinfo->arith_code) return 0;
  uint64_t blocks = 0;
  if (cinfo->comps_in_scan == 1) {
    const jpeg_component_info* component = cinfo->cur_comp_info[0];
    blocks = uint64_t{component->width_in_blocks} * component->height_in_blocks;
  } else {
    const uint64_t mcuWidth = uint64_t{8} * cinfo->max_h_samp_factor;
    const uint64_t mcuHeight = uint64_t{8} * cinfo->max_v_samp_factor;
    const uint64_t mcus = (cinfo->image_width + mcuWidth - 1) / mcuWidth *
                          ((cinfo->image_height + mcuHeight - 1) / mcuHeight);
    uint64_t blocksPerMcu = 0;
    for (int i = 0; i < cinfo->comps_in_scan; ++i)
      blocksPerMcu += uint64_t{1} * cinfo->cur_comp_info[i]->h_samp_factor *
                      cinfo->cur_comp_info[i]->v_samp_factor;
    blocks = mcus * blocksPerMcu;
  }
  return blocks * (cinfo->progressive_mode ? 1 : 2);
}

// Whether all the data the picture needs was read, for a file whose data ran
// out. The arithmetic decoder reads on into the end marker in any file, so
// for its files there is no telling.
bool InputComplete(const jpeg_decompress_struct* cinfo, const ScanCounter* counter) {
  if (cinfo->arith_code) return false;
  for (int c = 0; c < cinfo->num_components; ++c) {
    if (counter->scans[c] == 0) return false;
    if (cinfo->progressive_mode)
      for (int k = 0; k < DCTSIZE2; ++k)
        if (cinfo->coef_bits[c][k] != 0) return false;
  }
  return true;
}

// The ICC profile of the APP2 segments, malloc'ed by libjpeg, or null.
bool ReadIcc(jpeg_decompress_struct* cinfo, ErrorManager* errors, JOCTET** data,
             unsigned int* size) {
  if (setjmp(errors->jump)) return false;
  if (!jpeg_read_icc_profile(cinfo, data, size)) *data = nullptr;
  return true;
}

// The input is taken in; a file of several scans is read whole here, so
// that its damage, its scans and its end are known before its pixels'
// memory is taken. `cut`: the data ended before the picture's did.
bool Start(jpeg_decompress_struct* cinfo, ErrorManager* errors, const ScanCounter* counter,
           bool* cut) {
  if (setjmp(errors->jump)) return false;
  jpeg_start_decompress(cinfo);
  *cut = jpeg_has_multiple_scans(cinfo) && errors->ranOut && !InputComplete(cinfo, counter);
  return true;
}

// Decodes into rgb, width × height × 3 bytes, the bottom row first where
// `bottomUp`; or, where `inks` is given, the next rows, `most` at most,
// into it, four bytes a pixel, for the caller to turn into RGB. `cut`, once
// the last row is read: the data ended before the picture's did.
bool ReadRows(jpeg_decompress_struct* cinfo, ErrorManager* errors, const ScanCounter* counter,
              uint8_t* rgb, bool bottomUp, uint8_t* inks, JDIMENSION most, bool* cut) {
  if (setjmp(errors->jump)) return false;
  const size_t stride = static_cast<size_t>(cinfo->output_width) * (inks ? 4 : 3);
  // The rows are all of the work, or its second half after the scans.
  const uint64_t height = cinfo->output_height;
  const uint64_t before = jpeg_has_multiple_scans(cinfo) ? height : 0;
  const JDIMENSION first = cinfo->output_scanline;
  const JDIMENSION end = inks ? std::min(cinfo->output_height, first + most) : cinfo->output_height;
  while (cinfo->output_scanline < end) {
    const JDIMENSION line = cinfo->output_scanline;
    uint8_t* to = inks ? inks + (line - first) * stride
                       : rgb + (bottomUp ? cinfo->output_height - 1 - line : line) * stride;
    JSAMPROW rows[1] = {to};
    jpeg_read_scanlines(cinfo, rows, 1);
    counter->progress->Done(before + cinfo->output_scanline, before + height);
  }
  if (cinfo->output_scanline == cinfo->output_height)
    *cut = errors->ranOut && !InputComplete(cinfo, counter);
  return true;
}

// After the last row, on to the end marker, for what is wrong there; an
// error leaves its words in the error manager.
bool Finish(jpeg_decompress_struct* cinfo, ErrorManager* errors) {
  if (setjmp(errors->jump)) return false;
  jpeg_finish_decompress(cinfo);
  return true;
}

uint32_t Be32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr std::string_view kXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kXmpExtensionHeader{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::string_view kPhotoshopHeader{"Photoshop 3.0\0", 14};
constexpr uint16_t kIptcResource = 0x0404;

bool StartsWith(const jpeg_saved_marker_ptr marker, std::string_view header) {
  return marker->data_length >= header.size() &&
         std::memcmp(marker->data, header.data(), header.size()) == 0;
}

// What the saved segments and the JFIF header hold, into metadata; what
// is damaged is dropped with a warning.
void ReadMetadata(jpeg_decompress_struct* cinfo, Decompressor* decompressor, Image* image) {
  Metadata& metadata = image->metadata;
  std::vector<uint8_t> resources;  // Photoshop's, over all APP13 segments
  bool xmpExtension = false;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    const uint8_t* data = m->data;
    const size_t size = m->data_length;
    if (m->marker == JPEG_APP0 + 1) {
      if (StartsWith(m, kExifHeader) && metadata.exif.empty())
        metadata.exif.assign(data + kExifHeader.size(), data + size);
      else if (StartsWith(m, kXmpHeader) && metadata.xmp.empty())
        metadata.xmp.assign(reinterpret_cast<const char*>(data) + kXmpHeader.size(),
                            size - kXmpHeader.size());
      else if (StartsWith(m, kXmpExtensionHeader))
        xmpExtension = true;
    } else if (m->marker == JPEG_APP0 + 13 && StartsWith(m, kPhotoshopHeader)) {
      resources.insert(resources.end(), data + kPhotoshopHeader.size(), data + size);
    } else if (m->marker == JPEG_COM) {
      metadata.comments.emplace_back(reinterpret_cast<const char*>(data), size);
    }
  }
  if (xmpExtension) image->warnings.push_back("extended XMP dropped");
  if (!resources.empty() && !IptcFromResources(resources, &metadata.iptc)) {
    metadata.iptc.clear();
    image->warnings.push_back("damaged IPTC data dropped");
  }

  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  if (!ReadIcc(cinfo, decompressor->errors(), &icc, &iccSize)) decompressor->Fail();
  const std::unique_ptr<JOCTET, decltype(&std::free)> owned(icc, &std::free);
  if (icc) metadata.icc.assign(icc, icc + iccSize);
  if (decompressor->errors()->badIcc) image->warnings.push_back("damaged ICC profile dropped");

  // JFIF's 1:1 without a unit is its default: square pixels, nothing more.
  if (cinfo->saw_JFIF_marker && cinfo->X_density > 0 && cinfo->Y_density > 0 &&
      !(cinfo->density_unit == 0 && cinfo->X_density == cinfo->Y_density)) {
    Resolution resolution;
    resolution.x = cinfo->X_density;
    resolution.y = cinfo->Y_density;
    resolution.unit = cinfo->density_unit == 1   ? Resolution::Unit::Inch
                      : cinfo->density_unit == 2 ? Resolution::Unit::Centimetre
                                                 : Resolution::Unit::None;
    metadata.resolution = resolution;
  }
}

// The example tables of the JPEG standard, which libjpeg scales by its
// quality and most writers use; in natural order.
constexpr uint16_t kLumaTable[DCTSIZE2] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint16_t kChromaTable[DCTSIZE2] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// How far a file's table lies from the example table scaled to a quality,
// as libjpeg scales it for baseline files.
uint64_t TableDistance(const JQUANT_TBL* table, const uint16_t* example, int scale) {
  uint64_t distance = 0;
  for (int i = 0; i < DCTSIZE2; ++i) {
    const long scaled = std::clamp<long>((long{example[i]} * scale + 50) / 100, 1, 255);
    distance += static_cast<uint64_t>(std::abs(long{table->quantval[i]} - scaled));
  }
  return distance;
}

// The quality whose scaled example tables come nearest to the file's (a
// file libjpeg wrote gives back its own), and the chroma's sampling, once
// the header is read.
std::optional<JpegCoding> CodingOf(const jpeg_decompress_struct* cinfo) {
  const jpeg_component_info* components = cinfo->comp_info;
  const auto table = [&](int c) -> const JQUANT_TBL* {
    const int number = components[c].quant_tbl_no;
    return number >= 0 && number < NUM_QUANT_TBLS ? cinfo->quant_tbl_ptrs[number] : nullptr;
  };
  const JQUANT_TBL* luma = table(0);
  if (!luma) return std::nullopt;
  const bool colour = cinfo->num_components == 3;
  const JQUANT_TBL* chroma = colour ? table(1) : nullptr;
  JpegCoding coding;
  uint64_t nearest = UINT64_MAX;
  for (int quality = 100; quality >= 1; --quality) {  // a tie goes to the higher
    const int scale = jpeg_quality_scaling(quality);
    const uint64_t distance = TableDistance(luma, kLumaTable, scale) +
                              (chroma ? TableDistance(chroma, kChromaTable, scale) : 0);
    if (distance < nearest) {
      nearest = distance;
      coding.quality = quality;
    }
  }
  if (colour && cinfo->jpeg_color_space != JCS_YCCK) {
    const int h = components[0].h_samp_factor, v = components[0].v_samp_factor;
    const bool chromaWhole = components[1].h_samp_factor == components[2].h_samp_factor &&
                             components[1].v_samp_factor == components[2].v_samp_factor;
    const int ch = components[1].h_samp_factor, cv = components[1].v_samp_factor;
    if (chromaWhole && h == ch && v == cv) coding.subsampling = ChromaSubsampling::S444;
    if (chromaWhole && h == 2 * ch && v == cv) coding.subsampling = ChromaSubsampling::S422;
    if (chromaWhole && h == 2 * ch && v == 2 * cv) coding.subsampling = ChromaSubsampling::S420;
  }
  return coding;
}

// libjpeg's output into a vector, grown as it fills, so that an encoding
// that fails halfway leaves only the vector to free (jpeg_mem_dest's buffer is
// not the caller's until the end); for strips, kept from strip to strip, so
// that its pages are touched once a thread.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* bytes;
  size_t used;  // once the strip is written
};

void StartVector(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<VectorDestination*>(cinfo->dest);
  destination->pub.next_output_byte = destination->bytes->data();
  destination->pub.free_in_buffer = destination->bytes->size();
}

boolean GrowVector(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<VectorDestination*>(cinfo->dest);
  std::vector<uint8_t>& bytes = *destination->bytes;
  const size_t full = bytes.size();  // libjpeg asks only once all of it is used
  bool grown = false;
  try {
    bytes.resize(full * 2);
    grown = true;
  } catch (const std::bad_alloc&) {
  }
  // Outside the catch: the error longjmps.
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  destination->pub.next_output_byte = bytes.data() + full;
  destination->pub.free_in_buffer = bytes.size() - full;
  return TRUE;
}

void EndVector(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<VectorDestination*>(cinfo->dest);
  destination->used = destination->bytes->size() - destination->pub.free_in_buffer;
}

class Compressor {
 public:
  Compressor() {
    InstallErrorManager(&errors_);
    cinfo_.err = &errors_.pub;
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() { jpeg_destroy_compress(&cinfo_); }

  jpeg_compress_struct* cinfo() { return &cinfo_; }
  ErrorManager* errors() { return &errors_; }
  jpeg_destination_mgr* destination() { return &destination_.pub; }
  // Once the picture is written.
  std::vector<uint8_t> Output() {
    output_.resize(destination_.used);
    return std::move(output_);
  }

  [[noreturn]] void Fail() const {
    if (errors_.code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (errors_.code == kStoppedError) throw Stopped();
    throw ImageError(std::string("cannot encode JPEG (") + errors_.text + ")");
  }

 private:
  jpeg_compress_struct cinfo_{};
  ErrorManager errors_{};
  std::vector<uint8_t> output_ = std::vector<uint8_t>(64 * 1024);
  VectorDestination destination_{.pub = {.init_destination = StartVector,
                                         .empty_output_buffer = GrowVector,
                                         .term_destination = EndVector},
                                 .bytes = &output_,
                                 .used = 0};
};

// jpeg_write_marker takes at most this much data a segment.
constexpr size_t kMostSegmentData = 65533;

struct Segment {
  int marker;
  std::vector<uint8_t> data;
};

Segment WithHeader(int marker, std::string_view header, std::span<const uint8_t> data) {
  Segment segment{marker, std::vector<uint8_t>(header.begin(), header.end())};
  segment.data.insert(segment.data.end(), data.begin(), data.end());
  return segment;
}

// The metadata's segments, in the order cameras and editors write them. What
// no segment can hold is left out: EXIF and XMP over 64 KiB (the EXIF block
// of a picture already read has lost its thumbnail, and XMP that large
// would need Adobe's extended XMP). Photoshop's resources and comments go
// on over as many segments as they need.
bool ExifFits(const Metadata& metadata) {
  return kExifHeader.size() + metadata.exif.size() <= kMostSegmentData;
}
bool XmpFits(const Metadata& metadata) {
  return kXmpHeader.size() + metadata.xmp.size() <= kMostSegmentData;
}

std::vector<Segment> MetadataSegments(const Metadata& metadata) {
  std::vector<Segment> segments;
  if (!metadata.exif.empty() && ExifFits(metadata))
    segments.push_back(WithHeader(JPEG_APP0 + 1, kExifHeader, metadata.exif));
  if (!metadata.xmp.empty() && XmpFits(metadata))
    segments.push_back(WithHeader(
        JPEG_APP0 + 1, kXmpHeader,
        std::span(reinterpret_cast<const uint8_t*>(metadata.xmp.data()), metadata.xmp.size())));
  if (!metadata.iptc.empty()) {
    // One resource, 0x0404, with an empty name.
    std::vector<uint8_t> resources = {'8', 'B', 'I', 'M', kIptcResource >> 8, kIptcResource & 0xff,
                                      0,   0};
    const size_t size = metadata.iptc.size();
    for (int shift = 24; shift >= 0; shift -= 8)
      resources.push_back(static_cast<uint8_t>(size >> shift));
    resources.insert(resources.end(), metadata.iptc.begin(), metadata.iptc.end());
    if (size & 1) resources.push_back(0);
    const size_t room = kMostSegmentData - kPhotoshopHeader.size();
    for (size_t at = 0; at < resources.size(); at += room)
      segments.push_back(
          WithHeader(JPEG_APP0 + 13, kPhotoshopHeader,
                     std::span(resources).subspan(at, std::min(room, resources.size() - at))));
  }
  for (const std::string& comment : metadata.comments) {
    const auto* text = reinterpret_cast<const uint8_t*>(comment.data());
    for (size_t at = 0; at < comment.size(); at += kMostSegmentData)
      segments.push_back(
          {JPEG_COM, std::vector<uint8_t>(
                         text + at, text + at + std::min(kMostSegmentData, comment.size() - at))});
  }
  return segments;
}

// JFIF holds a density as two 16-bit whole numbers a unit. A density a
// centimetre that is not whole (PNG's pixels a metre, divided) is held more
// closely a inch; an aspect ratio too large for 16 bits is scaled down.
struct Density {
  UINT8 unit = 0;
  UINT16 x = 1;
  UINT16 y = 1;
};

Density JfifDensity(const std::optional<Resolution>& resolution) {
  Density density;
  if (!resolution || !(resolution->x > 0) || !(resolution->y > 0) ||
      !std::isfinite(resolution->x) || !std::isfinite(resolution->y))
    return density;
  double x = resolution->x;
  double y = resolution->y;
  switch (resolution->unit) {
    case Resolution::Unit::None:
      density.unit = 0;
      if (std::max(x, y) > 65535) {
        const double scale = 65535 / std::max(x, y);
        x *= scale;
        y *= scale;
      }
      break;
    case Resolution::Unit::Inch:
      density.unit = 1;
      break;
    case Resolution::Unit::Centimetre:
      density.unit = 2;
      if (std::abs(x - std::round(x)) > 0.01 || std::abs(y - std::round(y)) > 0.01) {
        density.unit = 1;
        x *= 2.54;
        y *= 2.54;
      }
      break;
  }
  density.x = static_cast<UINT16>(std::clamp(std::round(x), 1.0, 65535.0));
  density.y = static_cast<UINT16>(std::clamp(std::round(y), 1.0, 65535.0));
  return density;
}

struct Settings {
  int quality;
  int lumaWidth;  // the luma's sampling factors: the chroma's is 1 × 1
  int lumaHeight;
  bool optimize;
  bool progressive;
  Density density;
  const std::vector<Segment>* segments;
  std::span<const uint8_t> icc;
  bool grey;  // one grey component: a grey picture with a grey profile
};

// libjpeg's own measure of its passes over the picture: the rows taken in,
// then for optimised or progressive coding the passes that code them.
struct PassProgress {
  jpeg_progress_mgr pub;
  Progress* progress;
};

void OnPassProgress(j_common_ptr cinfo) {
  const jpeg_progress_mgr& pub = *cinfo->progress;
  if (pub.total_passes <= 0 || pub.pass_limit <= 0) return;
  if (!reinterpret_cast<PassProgress*>(cinfo->progress)
           ->progress->GoingPart((pub.completed_passes + static_cast<double>(pub.pass_counter) /
                                                             static_cast<double>(pub.pass_limit)) /
                                 pub.total_passes)) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    errors->code = kStoppedError;
    std::longjmp(errors->jump, 1);
  }
}

// The settings every coding shares, for a picture `height` rows high.
void Configure(jpeg_compress_struct* cinfo, const ImageView* image, const Settings* settings,
               int height) {
  cinfo->image_width = static_cast<JDIMENSION>(image->width());
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = settings->grey ? 1 : 3;
  // libjpeg-turbo takes the plug-in's order as it is.
  cinfo->in_color_space = settings->grey ? JCS_GRAYSCALE : image->bgr() ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, settings->quality, TRUE);
  cinfo->comp_info[0].h_samp_factor = settings->lumaWidth;
  cinfo->comp_info[0].v_samp_factor = settings->lumaHeight;
  cinfo->density_unit = settings->density.unit;
  cinfo->X_density = settings->density.x;
  cinfo->Y_density = settings->density.y;
}

// After jpeg_start_compress, which writes the JFIF header.
void WriteMetadata(jpeg_compress_struct* cinfo, const Settings* settings) {
  for (const Segment& segment : *settings->segments)
    jpeg_write_marker(cinfo, segment.marker, segment.data.data(),
                      static_cast<unsigned int>(segment.data.size()));
  if (!settings->icc.empty())
    jpeg_write_icc_profile(cinfo, settings->icc.data(),
                           static_cast<unsigned int>(settings->icc.size()));
}

constexpr int kBatch = 16;  // an MCU's rows at any sampling

// Rows [first, first + count) of the picture, as many at a time as libjpeg
// takes in one go; `wrote` is told after each batch. `grey` is room for
// kBatch rows of one byte a pixel, where the picture is written grey.
template <typename Wrote>
void WriteRows(jpeg_compress_struct* cinfo, const ImageView* image, int first, int count,
               uint8_t* grey, Wrote wrote) {
  JSAMPROW rows[kBatch];
  const auto width = static_cast<size_t>(image->width());
  while (cinfo->next_scanline < static_cast<JDIMENSION>(count)) {
    const int at = static_cast<int>(cinfo->next_scanline);
    const int n = std::min(kBatch, count - at);
    // libjpeg's rows are not const, but it only reads them.
    for (int i = 0; i < n; ++i) rows[i] = const_cast<uint8_t*>(image->Row(first + at + i));
    if (grey)
      for (int i = 0; i < n; ++i) {
        uint8_t* to = grey + static_cast<size_t>(i) * width;
        for (size_t x = 0; x < width; ++x) to[x] = rows[i][3 * x];
        rows[i] = to;
      }
    const auto taken =
        static_cast<int>(jpeg_write_scanlines(cinfo, rows, static_cast<JDIMENSION>(n)));
    wrote(taken);
  }
}

bool WritePixels(jpeg_compress_struct* cinfo, ErrorManager* errors, const ImageView* image,
                 const Settings* settings, jpeg_progress_mgr* progress,
                 jpeg_destination_mgr* destination, uint8_t* grey) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_compress(cinfo);
  cinfo->progress = progress;
  cinfo->dest = destination;
  Configure(cinfo, image, settings, image->height());
  // Both keep the coefficients of the whole picture: memory and time that
  // a large picture in a 32-bit process may not have, so asked for.
  cinfo->optimize_coding = settings->optimize;
  if (settings->progressive) jpeg_simple_progression(cinfo);
  jpeg_start_compress(cinfo, TRUE);  // writes the JFIF header
  WriteMetadata(cinfo, settings);
  WriteRows(cinfo, image, 0, image->height(), grey, [](int) {});
  jpeg_finish_compress(cinfo);
  return true;
}

// ---- Baseline files in strips (jpeg_strips.h) --------------------------------

// How far the strips have come, told on the calling thread only: the rows
// of the strips handed on, and of the next one those done so far, so that
// however the threads run, no step is larger than a strip.
class StripProgress {
 public:
  StripProgress(const ProgressCallback& callback, uint32_t height, uint32_t stripRows,
                uint32_t strips)
      : progress_(callback),
        height_(height),
        stripRows_(stripRows),
        rows_(std::make_unique<std::atomic<uint32_t>[]>(strips)),
        strips_(strips),
        caller_(std::this_thread::get_id()) {}

  // `rows` more of strip `strip` taken in, on any thread.
  void Took(uint32_t strip, uint32_t rows) {
    rows_[strip].fetch_add(rows, std::memory_order_relaxed);
    if (std::this_thread::get_id() == caller_) Tell();
  }
  // On the calling thread.
  void HandedOn(uint32_t strip) {
    handed_ = strip + 1;
    progress_.Done(uint64_t{handed_} * stripRows_, height_);
  }
  void Tell() {
    uint64_t done = uint64_t{handed_} * stripRows_;
    if (handed_ < strips_) done += rows_[handed_].load(std::memory_order_relaxed);
    progress_.Done(done, height_);
  }

 private:
  Progress progress_;
  const uint64_t height_;
  const uint32_t stripRows_;
  const std::unique_ptr<std::atomic<uint32_t>[]> rows_;
  const uint32_t strips_;
  const std::thread::id caller_;
  uint32_t handed_ = 0;
};

// What the strips share, read by every thread.
struct StripWork {
  const ImageView* image;
  const Settings* settings;
  int stripRows;
  StripProgress* progress;
};

bool CreateCompress(jpeg_compress_struct* cinfo, ErrorManager* errors) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_compress(cinfo);
  return true;
}

// Strip `strip` as a JPEG of its own, into the destination the compressor
// holds: a restart marker every row of MCUs, the JFIF header and the
// metadata in the first strip only, the only one whose headers are kept.
bool WriteStrip(jpeg_compress_struct* cinfo, ErrorManager* errors, StripWork* work, uint32_t strip,
                uint8_t* grey) {
  if (setjmp(errors->jump)) return false;
  const int first = static_cast<int>(strip) * work->stripRows;
  const int rows = std::min(work->stripRows, work->image->height() - first);
  Configure(cinfo, work->image, work->settings, rows);
  cinfo->restart_in_rows = 1;  // whatever the width, at most 8188 MCUs between markers
  cinfo->write_JFIF_header = strip == 0;
  jpeg_start_compress(cinfo, TRUE);
  if (strip == 0) WriteMetadata(cinfo, work->settings);
  WriteRows(cinfo, work->image, first, rows, grey,
            [&](int taken) { work->progress->Took(strip, static_cast<uint32_t>(taken)); });
  jpeg_finish_compress(cinfo);
  return true;
}

// One thread's compressor, kept from strip to strip.
class StripCompressor {
 public:
  StripCompressor() {
    InstallErrorManager(&errors_);
    cinfo_.err = &errors_.pub;
    if (!CreateCompress(&cinfo_, &errors_)) Fail();
    destination_.pub.init_destination = StartVector;
    destination_.pub.empty_output_buffer = GrowVector;
    destination_.pub.term_destination = EndVector;
    destination_.bytes = &output_;
    cinfo_.dest = &destination_.pub;
  }
  StripCompressor(const StripCompressor&) = delete;
  StripCompressor& operator=(const StripCompressor&) = delete;
  ~StripCompressor() { jpeg_destroy_compress(&cinfo_); }

  std::vector<uint8_t> Write(StripWork& work, uint32_t strip) {
    grey_.resize(work.settings->grey ? static_cast<size_t>(work.image->width()) * kBatch : 0);
    if (!WriteStrip(&cinfo_, &errors_, &work, strip, grey_.empty() ? nullptr : grey_.data())) {
      // The object is left mid-strip; start it again for the next one.
      jpeg_abort_compress(&cinfo_);
      Fail();
    }
    const auto end = output_.begin() + static_cast<std::ptrdiff_t>(destination_.used);
    return std::vector<uint8_t>(output_.begin(), end);
  }

 private:
  [[noreturn]] void Fail() const {
    if (errors_.code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (errors_.code == kStoppedError) throw Stopped();
    throw ImageError(std::string("cannot encode JPEG (") + errors_.text + ")");
  }

  jpeg_compress_struct cinfo_{};
  ErrorManager errors_{};
  std::vector<uint8_t> output_ = std::vector<uint8_t>(64 * 1024);
  VectorDestination destination_{};
  std::vector<uint8_t> grey_;
};

// An ICC profile spreads over at most 255 APP2 segments of this much.
constexpr size_t kMostIccSize = size_t{255} * 65519;

void CheckWritable(const ImageView& image) {
  if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION)
    throw ImageError("JPEG files hold at most " + std::to_string(JPEG_MAX_DIMENSION) + " \u00d7 " +
                     std::to_string(JPEG_MAX_DIMENSION) + " pixels");
}

// Whether every pixel is grey, for a picture with a grey profile: such a
// picture is written as grey, so that the profile fits its pixels.
bool GreyWithGreyProfile(const ImageView& image) {
  return ProfileSpace(image.metadata().icc) == kGreySpace && image.Grey();
}

Settings SettingsFor(const ImageView& image, const WriteOptions& options,
                     const std::vector<Segment>& segments) {
  const Metadata& metadata = image.metadata();
  const bool grey = GreyWithGreyProfile(image);
  // One grey component takes no subsampling.
  return {
      .quality = options.jpegQuality,
      .lumaWidth = !grey && options.jpegSubsampling != WriteOptions::Subsampling::S444 ? 2 : 1,
      .lumaHeight = !grey && options.jpegSubsampling == WriteOptions::Subsampling::S420 ? 2 : 1,
      .optimize = options.jpegOptimize,
      .progressive = options.jpegProgressive,
      .density = JfifDensity(metadata.resolution),
      .segments = &segments,
      .icc = metadata.icc.size() <= kMostIccSize ? std::span(metadata.icc)
                                                 : std::span<const uint8_t>(),
      .grey = grey,
  };
}

[[noreturn]] void Damaged(const char* what) {
  throw ImageError(std::string("damaged JPEG file (") + what + ")");
}

}  // namespace

bool IptcFromResources(std::span<const uint8_t> resources, std::vector<uint8_t>* iptc) {
  size_t at = 0;
  while (at < resources.size()) {
    const std::span<const uint8_t> rest = resources.subspan(at);
    // Some writers pad the block with zeros.
    if (std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; })) return true;
    if (rest.size() < 12) return false;
    const std::string_view signature(reinterpret_cast<const char*>(rest.data()), 4);
    if (signature != "8BIM" && signature != "PHUT" && signature != "AgHg" && signature != "DCSR")
      return false;
    const uint16_t id = static_cast<uint16_t>(rest[4] << 8 | rest[5]);
    const size_t nameField = (size_t{rest[6]} + 2) & ~size_t{1};
    if (rest.size() < 6 + nameField + 4) return false;
    const size_t size = Be32(rest.data() + 6 + nameField);
    const size_t dataAt = 6 + nameField + 4;
    if (size > rest.size() - dataAt) return false;
    if (signature == "8BIM" && id == kIptcResource && iptc->empty())
      iptc->assign(rest.begin() + dataAt, rest.begin() + dataAt + size);
    at += dataAt + size + (size & 1);
  }
  return true;
}

std::vector<std::string> JpegSegmentsLeftOut(const Metadata& metadata) {
  std::vector<std::string> lost;
  if (!ExifFits(metadata))
    lost.push_back("EXIF data over 64 KB does not fit in a JPEG file: it is left out");
  if (!XmpFits(metadata))
    lost.push_back(
        "XMP data over 64 KB does not fit in a JPEG file (extended XMP is not written): it is left "
        "out");
  return lost;
}

std::optional<HeaderSize> ProbeJpeg(std::span<const uint8_t> head) {
  // After SOI, segments up to the frame header: each a marker (0xFF, any
  // number of 0xFF fill bytes, a code) and, but for the few that stand
  // alone, a 16-bit length that counts itself.
  size_t at = 2;
  for (;;) {
    if (at >= head.size()) return std::nullopt;
    if (head[at] != 0xff) Damaged("no marker where one belongs");
    while (at < head.size() && head[at] == 0xff) ++at;
    if (at >= head.size()) return std::nullopt;
    const uint8_t code = head[at++];
    if (code == 0x01 || (code >= 0xd0 && code <= 0xd7)) continue;  // TEM, RSTn
    if (code == 0x00) Damaged("no marker where one belongs");
    if (code == 0xd8) Damaged("a second start of image");
    if (code == 0xd9) Damaged("no image");
    if (code == 0xda) Damaged("image data before the frame header");
    const bool knownSegment = code == 0xc4 || code == 0xcc || (code >= 0xdb && code <= 0xdd) ||
                              (code >= 0xe0 && code <= 0xef) || code == 0xfe;
    const bool frame = code >= 0xc0 && code <= 0xcf && !knownSegment;
    if (!knownSegment && !frame) {
      char text[32];
      std::snprintf(text, sizeof text, "unknown marker 0x%02x", code);
      Damaged(text);
    }
    if (head.size() - at < 2) return std::nullopt;
    const size_t length = size_t{head[at]} << 8 | head[at + 1];
    if (length < 2) Damaged("a segment shorter than its length");
    if (!frame) {
      at += length;
      continue;
    }
    if (code != 0xc0 && code != 0xc1 && code != 0xc2 && code != 0xc9 && code != 0xca)
      throw ImageError(ProcessMessage(code));
    // Length, precision, height, width, the number of components and
    // three bytes for each.
    if (head.size() - at < 8) return std::nullopt;
    const uint8_t* frameHeader = head.data() + at;
    if (length != 8 + 3 * size_t{frameHeader[7]}) Damaged("a frame header of the wrong length");
    if (frameHeader[2] != 8) throw ImageError(PrecisionMessage(frameHeader[2]));
    return HeaderSize{.width = uint64_t{frameHeader[5]} << 8 | frameHeader[6],
                      .height = uint64_t{frameHeader[3]} << 8 | frameHeader[4]};
  }
}

Image DecodeJpeg(std::span<const uint8_t> bytes, const ReadOptions& options) {
  Decompressor decompressor;
  jpeg_decompress_struct* cinfo = decompressor.cinfo();
  if (!ReadHeader(cinfo, decompressor.errors(), &decompressor.counter()->pub, bytes))
    decompressor.Fail();
  // libjpeg made up the end of the header from an end marker of its own.
  if (decompressor.errors()->ranOut) throw ImageError(kTruncated);

  CheckDimensions(cinfo->image_width, cinfo->image_height, options);
  bool cmyk = false;
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      // libjpeg-turbo gives the plug-in's order as cheaply as its own.
      cinfo->out_color_space = options.pluginLayout ? JCS_EXT_BGR : JCS_RGB;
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
  if (cinfo->progressive_mode && cinfo->Ss != 0) Damaged("AC coefficients before their DC");
  if (cinfo->src->bytes_in_buffer < (LeastFirstScanBits(cinfo) + 7) / 8)
    throw ImageError(kTruncated);

  Progress progress(options.progress);
  ScanCounter* counter = decompressor.counter();
  counter->progress = &progress;
  counter->input = bytes;
  counter->takingIn = true;
  bool cut = false;
  if (!Start(cinfo, decompressor.errors(), counter, &cut)) decompressor.Fail();
  if (cut) throw ImageError(kTruncated);
  counter->takingIn = false;

  Image image = AllocateImage(cinfo->image_width, cinfo->image_height, false);
  if (options.pluginLayout && !cmyk) image.layout = PixelLayout::BgrBottomUp;
  const bool bottomUp = image.layout == PixelLayout::BgrBottomUp;
  ReadMetadata(cinfo, &decompressor, &image);
  image.jpegCoding = CodingOf(cinfo);
  // Adobe's CMYK and YCCK files store the inks inverted (0 is full ink);
  // others do not. The pixels come out sRGB, and say so, unless there was
  // nothing but the formula to turn them. They are turned some rows at a
  // time on every core: through a profile, a pixel takes a while.
  std::optional<CmykToSrgb> inks;
  const size_t width = cinfo->image_width;
  std::vector<uint8_t> inkRows(cmyk ? width * 4 * kInkRows : 0);
  if (cmyk) {
    inks.emplace(image.metadata.icc, cinfo->saw_Adobe_marker != 0);
    if (inks->warning()) image.warnings.push_back(*inks->warning());
    if (inks->managed())
      image.metadata.icc = SrgbProfile();
    else
      image.metadata.icc.clear();
  }
  do {
    const JDIMENSION first = cinfo->output_scanline;
    if (!ReadRows(cinfo, decompressor.errors(), decompressor.counter(), image.rgb.data(), bottomUp,
                  cmyk ? inkRows.data() : nullptr, kInkRows, &cut))
      decompressor.Fail();
    if (inks)
      threads::Pool::Shared().ForEach(cinfo->output_scanline - first, [&](size_t i) {
        inks->Convert(inkRows.data() + i * width * 4, image.rgb.data() + (first + i) * width * 3,
                      static_cast<uint32_t>(width));
      });
  } while (cinfo->output_scanline < cinfo->output_height);
  if (cut) throw ImageError(kTruncated);
  ErrorManager* errors = decompressor.errors();
  if (!Finish(cinfo, errors)) {
    if (errors->code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (errors->code == kStoppedError) throw Stopped();
    KeepHarmless(errors, errors->text);
  }
  // Every pixel's data was there: only the end marker is missing.
  if (errors->ranOut) KeepHarmless(errors, errors->pub.jpeg_message_table[JWRN_JPEG_EOF]);
  if (errors->harmless[0] != '\0')
    image.warnings.push_back(std::string("JPEG file damaged where no pixel is lost (") +
                             errors->harmless + ")");
  return image;
}

std::vector<uint8_t> EncodeJpeg(const ImageView& image, const WriteOptions& options) {
  if (!options.jpegOptimize && !options.jpegProgressive)
    return jpeg::EncodeInStrips(image, options, jpeg::kStripRows);
  CheckWritable(image);
  const std::vector<Segment> segments = MetadataSegments(image.metadata());
  const Settings settings = SettingsFor(image, options, segments);
  Progress progress(options.progress);
  PassProgress passes{};
  passes.pub.progress_monitor = OnPassProgress;
  passes.progress = &progress;
  Compressor compressor;
  std::vector<uint8_t> grey(settings.grey ? static_cast<size_t>(image.width()) * kBatch : 0);
  if (!WritePixels(compressor.cinfo(), compressor.errors(), &image, &settings, &passes.pub,
                   compressor.destination(), grey.empty() ? nullptr : grey.data()))
    compressor.Fail();
  return compressor.Output();
}

std::vector<uint8_t> jpeg::EncodeInStrips(const ImageView& image, const WriteOptions& options,
                                          int stripRows) {
  if (stripRows <= 0 || stripRows % 16 != 0)
    throw std::invalid_argument("JPEG strips of " + std::to_string(stripRows) + " rows");
  CheckWritable(image);
  const std::vector<Segment> segments = MetadataSegments(image.metadata());
  const Settings settings = SettingsFor(image, options, segments);
  const auto height = static_cast<uint32_t>(image.height());
  const auto rows = static_cast<uint32_t>(stripRows);
  const uint32_t strips = (height + rows - 1) / rows;
  const uint32_t mcuRows = rows / (8 * static_cast<uint32_t>(settings.lumaHeight));
  StripProgress progress(options.progress, height, rows, strips);
  StripWork work{
      .image = &image, .settings = &settings, .stripRows = stripRows, .progress = &progress};
  // Each strip's file, and where its parts are, until handed on.
  std::vector<std::vector<uint8_t>> made(strips);
  std::vector<StripLayout> layouts(strips);
  StripJoiner joiner(height, mcuRows, strips);
  MakeInOrder({
      .pieces = strips,
      .threads = options.threads,
      .worker = [&]() -> PieceMaker {
        auto compressor = std::make_shared<StripCompressor>();
        return [&, compressor](uint32_t strip) {
          std::vector<uint8_t> bytes = compressor->Write(work, strip);
          const StripLayout layout = FindStripParts(bytes);
          ShiftRestarts(
              std::span(bytes).subspan(layout.dataStart, layout.dataEnd - layout.dataStart),
              strip * mcuRows);
          made[strip] = std::move(bytes);
          layouts[strip] = layout;
        };
      },
      .handOn =
          [&](uint32_t strip) {
            joiner.Add(made[strip], layouts[strip]);
            made[strip] = {};
            progress.HandedOn(strip);
          },
      .waiting = [&] { progress.Tell(); },
  });
  return joiner.Finish();
}

// ---- The record ----------------------------------------------------------

namespace {

bool IsJpeg(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff;
}

void CheckJpegOptions(const WriteOptions& options) {
  if (options.jpegQuality < 1 || options.jpegQuality > 100)
    throw ImageError("JPEG quality " + std::to_string(options.jpegQuality) +
                     " is not between 1 and 100");
}

constexpr const char* kJpegExtensions[] = {"jpg", "jpeg"};
constexpr FileNames kJpegNames[] = {{"JPEG", kJpegExtensions, true}};
constexpr const char* kJpegMimeTypes[] = {"image/jpeg"};
constexpr Holds kJpegHolds{.icc = true,
                           .exif = true,
                           .xmp = true,
                           .iptc = true,
                           .comments = true,
                           .resolution = true,
                           .grey = true};

}  // namespace

extern constinit const FormatRecord kJpegFormat{
    .format = Format::Jpeg,
    .name = "JPEG",
    .readAs = nullptr,
    .names = kJpegNames,
    .mimeTypes = kJpegMimeTypes,
    .signature = IsJpeg,
    .probe = ProbeJpeg,
    .decode = DecodeJpeg,
    .encode = EncodeJpeg,
    .checkOptions = CheckJpegOptions,
    .quality = Quality::Always,
    .reads = kJpegHolds,
    .writes = kJpegHolds,
    .largestSide = JPEG_MAX_DIMENSION,
    .mostBytesPerPixel = 64,
};

}  // namespace quvo::image::detail
