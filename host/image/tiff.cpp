// TIFF through libtiff, from and into memory. The first page is read: strips
// or tiles, any compression libtiff has, 1 to 16 bits a sample, grey, RGB,
// palette, CMYK and 8-bit L*a*b* with their alpha as stored, strip by strip
// or tile by tile by our own sample reading, so that unassociated alpha is
// not premultiplied on the way (libtiff's RGBA reader would) and associated
// alpha is made straight at the samples' own depth; CMYK is then turned
// into sRGB through its profile, L*a*b* through LittleCMS's (colour.h).
// Rarer layouts (subsampled YCbCr, 16-bit L*a*b*, LogLuv, old-style JPEG)
// go through libtiff's RGBA reader, stopped at its first error. The orientation tag is
// applied. Written as 8-bit RGB or RGBA with deflate compression and the
// horizontal predictor. The EXIF directory and the picture's tags of the
// first directory (Make, Artist, ...) are read into an EXIF block, and
// written from one, by Exiv2.
//
// libtiff's error and warning handlers, which print to stderr, are replaced
// for each file by ours, and what they heard is looked at after every call
// that reads: any error refuses the file, in libtiff's words; a warning
// refuses it where it means pixels are lost or made up, and is told in one
// line where it loses nothing (an unknown tag). docs/formats.md has the
// table.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image/codecs.h"
#include "image/colour.h"
#include "image/ordered_work.h"

namespace quvo::image::detail {

namespace {

// The file libtiff reads or writes, in memory.
struct MemoryFile {
  std::span<const uint8_t> input;          // when reading
  std::vector<uint8_t>* output = nullptr;  // when writing
  uint64_t at = 0;

  uint64_t Size() const { return output ? output->size() : input.size(); }
  const uint8_t* Data() const { return output ? output->data() : input.data(); }
};

MemoryFile& File(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* to, tmsize_t size) {
  MemoryFile& file = File(handle);
  if (size < 0 || file.at >= file.Size()) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), file.Size() - file.at);
  std::memcpy(to, file.Data() + file.at, static_cast<size_t>(count));
  file.at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t handle, void* from, tmsize_t size) {
  MemoryFile& file = File(handle);
  if (!file.output || size < 0) return -1;
  const uint64_t end = file.at + static_cast<uint64_t>(size);
  if (end > PTRDIFF_MAX) return -1;
  try {
    if (end > file.output->size()) file.output->resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(file.output->data() + file.at, from, static_cast<size_t>(size));
  file.at = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = File(handle);
  const uint64_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? file.Size() : 0;
  // libtiff passes a negative offset as its two's complement.
  file.at = base + offset;
  return file.at;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return File(handle).Size(); }

// Reading maps the bytes where they are, so strips are not copied.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  MemoryFile& file = File(handle);
  if (file.output) return 0;
  *base = const_cast<uint8_t*>(file.input.data());
  *size = file.input.size();
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// ---- What libtiff says ------------------------------------------------------

// What follows a warning of libtiff's.
enum class Verdict : uint8_t { Read, Refuse };

struct WarningRule {
  const char* words;  // found anywhere in the warning
  Verdict verdict;
};

// libtiff's warnings by their words, the first match deciding. One not
// listed reads while the directory is read (it is about tags) and refuses
// while pixels are decoded (it is about them).
constexpr WarningRule kWarnings[] = {
    // The directory: tags libtiff fixed, guessed or passed over, the pixels
    // where they were. A tag of the pixels' own that is ignored is judged
    // before this table (PixelTagIgnored).
    {"Unknown field with tag", Verdict::Read},
    {"Registering anonymous field", Verdict::Read},
    {"tags are not sorted in ascending order", Verdict::Read},
    {"ASCII value for tag", Verdict::Read},
    {"Sum of Photometric type-related color channels", Verdict::Read},
    {"tag is missing, assuming", Verdict::Read},
    {"tag is missing, applying", Verdict::Read},
    {"tag value assumed incorrect", Verdict::Read},
    {"\"StripByteCounts\" field, ignoring and calculating", Verdict::Read},
    {"since BitsPerSample tag not found", Verdict::Read},
    {"because BitsPerSample=", Verdict::Read},
    {"Invalid data type for tag", Verdict::Read},
    {"IFD looping", Verdict::Read},
    {"might be an IFD loop", Verdict::Read},
    {"Nonstandard tile", Verdict::Read},
    {"Canceling it", Verdict::Read},
    {"tag trimmed", Verdict::Read},
    // Decoding, where nothing is lost: an old coder's marks, a JPEG's
    // subsampling reconciled with the tags', padding between a JPEG's
    // segments. A strip that really ends short is an error besides.
    {"Old-style LZW codes", Verdict::Read},
    {"not terminated with EOI code", Verdict::Read},
    {"encoded with progressive mode", Verdict::Read},
    {"ubsampling", Verdict::Read},
    {"auto-correct", Verdict::Read},
    {"Deprecated and troublesome old-style JPEG", Verdict::Read},
    {"Assuming 8-bit colormap", Verdict::Read},
    {"extraneous bytes before marker", Verdict::Read},
    // Pixels lost or made up: fax rows cut short or run long, PackBits runs
    // past their row or their data, JPEG strips of the wrong size or cut
    // short, decoders that gave up early.
    {"Premature EOL", Verdict::Refuse},
    {"Line length mismatch", Verdict::Refuse},
    {"Premature EOF", Verdict::Refuse},
    {"to avoid buffer overrun", Verdict::Refuse},
    {"Terminating PackBitsDecode", Verdict::Refuse},
    {"data truncated", Verdict::Refuse},
    {"Only decoded", Verdict::Refuse},
    {"fractional scanline", Verdict::Refuse},
    {"Improper JPEG strip/tile size", Verdict::Refuse},
    {"JPEG strip size exceeds", Verdict::Refuse},
};

// The tags that say where the pixels are and what they mean: one of them
// ignored leaves the pixels unknown.
constexpr const char* kPixelTags[] = {
    "ImageWidth",      "ImageLength",      "BitsPerSample",       "Compression",
    "Photometric",     "StripOffsets",     "SamplesPerPixel",     "RowsPerStrip",
    "StripByteCounts", "PlanarConfig",     "Predictor",           "ColorMap",
    "TileWidth",       "TileLength",       "TileOffsets",         "TileByteCounts",
    "ExtraSamples",    "SampleFormat",     "JPEGTables",          "YCbCrSubsampling",
    "FillOrder",       "InkSet",           "Orientation",         "JPEGProc",
    "JpegInterchange", "YCbCrPositioning", "ReferenceBlackWhite",
};

// "Incorrect count for "ColorMap"; tag ignored", and the like.
bool PixelTagIgnored(const std::string& text) {
  if (text.find("ignored") == std::string::npos) return false;
  const size_t open = text.find('"');
  const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
  if (close == std::string::npos) return false;
  const std::string name = text.substr(open + 1, close - open - 1);
  return std::any_of(std::begin(kPixelTags), std::end(kPixelTags),
                     [&](const char* tag) { return name.starts_with(tag); });
}

Verdict Judge(const std::string& text, bool decoding) {
  if (PixelTagIgnored(text)) return Verdict::Refuse;
  for (const WarningRule& rule : kWarnings)
    if (text.find(rule.words) != std::string::npos) return rule.verdict;
  return decoding ? Verdict::Refuse : Verdict::Read;
}

// A message as one line: libjpeg's and libtiff's may hold line breaks.
std::string OneLine(const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line = text;
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

struct Messages {
  std::string refusal;                // the first error, or warning that refuses
  std::vector<std::string> warnings;  // the others, each once
  bool decoding = false;              // pixels are being decoded
};

// So many warnings tell nothing more; a damaged file may warn on each row.
constexpr size_t kMostWarnings = 64;
// The warnings named in the line; the others are counted.
constexpr size_t kWarningsTold = 3;

void Remember(Messages& messages, const std::string& warning) {
  if (messages.warnings.size() < kMostWarnings &&
      std::find(messages.warnings.begin(), messages.warnings.end(), warning) ==
          messages.warnings.end())
    messages.warnings.push_back(warning);
}

int OnError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto* messages = static_cast<Messages*>(user);
  // The first; later ones tend to follow from it.
  if (messages->refusal.empty()) messages->refusal = OneLine(format, arguments);
  return 1;  // handled: libtiff's own handler is not called
}

int OnWarning(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto* messages = static_cast<Messages*>(user);
  std::string text = OneLine(format, arguments);
  if (Judge(text, messages->decoding) == Verdict::Refuse) {
    if (messages->refusal.empty()) messages->refusal = std::move(text);
  } else {
    Remember(*messages, text);
  }
  return 1;
}

// Handlers that print nothing, for anything libtiff reports outside a file's
// own handlers.
void SilenceLibtiff() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// An open TIFF over a memory file, its messages collected. A reader's
// directory is read as it opens, and whatever refuses it there is thrown.
class Tiff {
 public:
  Tiff(MemoryFile& file, const char* mode) : writing_(mode[0] == 'w') {
    SilenceLibtiff();
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &messages_);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &messages_);
    tiff_.reset(TIFFClientOpenExt("TIFF", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                  SizeProc, MapProc, UnmapProc, options.get()));
    if (!tiff_) Fail();
    Check();
  }

  TIFF* get() const { return tiff_.get(); }

  [[noreturn]] void Fail() const {
    if (messages_.refusal.find("emory") != std::string::npos) throw std::bad_alloc();
    const std::string what = messages_.refusal.empty() ? "unreadable" : messages_.refusal;
    throw ImageError((writing_ ? "cannot write TIFF (" : "damaged TIFF file (") + what + ")");
  }

  // After every call that reads: whatever libtiff said that refuses the
  // file, even where the call itself went on and gave pixels.
  void Check() const {
    if (!messages_.refusal.empty()) Fail();
  }

  // From here on libtiff decodes pixels, and a warning it has no rule for
  // is taken to be about them.
  void Decoding() { messages_.decoding = true; }

  // The warnings heard so far, given up, and warnings heard elsewhere (by
  // another reader of the same file) added, each once.
  std::vector<std::string> TakeWarnings() { return std::exchange(messages_.warnings, {}); }
  void AddWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) Remember(messages_, warning);
  }

  // The warnings that did not refuse, in one line: "libtiff's warnings, no
  // pixel lost (A; B)". Not "damaged": most are about tags libtiff does
  // not know, which the EXIF block carries all the same.
  std::optional<std::string> WarningLine() const {
    const std::vector<std::string>& warnings = messages_.warnings;
    if (warnings.empty()) return std::nullopt;
    std::string line = "libtiff's warnings, no pixel lost (";
    for (size_t i = 0; i < std::min(warnings.size(), kWarningsTold); ++i)
      line += (i > 0 ? "; " : "") + warnings[i];
    if (warnings.size() > kWarningsTold)
      line += "; and " + std::to_string(warnings.size() - kWarningsTold) + " more";
    return line + ")";
  }

  void Close() {
    if (!TIFFFlush(tiff_.get())) Fail();
    tiff_.reset();
    Check();
  }

 private:
  bool writing_;
  Messages messages_;
  std::unique_ptr<TIFF, TiffCloser> tiff_;
};

// ---- The header and the directories, read by hand ---------------------------

// Bytes already in memory, read where asked.
class MemoryAccess final : public RandomAccess {
 public:
  explicit MemoryAccess(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  std::vector<uint8_t> Read(uint64_t offset, size_t count) const override {
    if (offset >= bytes_.size()) return {};
    const auto from = bytes_.subspan(static_cast<size_t>(offset));
    const auto taken = from.first(std::min(count, from.size()));
    return {taken.begin(), taken.end()};
  }

 private:
  std::span<const uint8_t> bytes_;
};

// One entry of a directory.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint64_t value;  // the value field, inline values read as numbers
};

// A directory's entries and where the next one is.
struct Directory {
  std::vector<Entry> entries;
  uint64_t next = 0;
};

// The header and the directories, so that a file can be judged from its
// header and first directory alone, wherever that lies, and its pages
// counted without decoding them.
class HeaderReader {
 public:
  explicit HeaderReader(const RandomAccess& file) : file_(file) {}

  // The picture's size, or nullopt when the file ends before the first
  // directory does.
  std::optional<HeaderSize> Size() const {
    const std::optional<Directory>& first = First();
    if (!first) return std::nullopt;
    std::optional<uint64_t> width, height;
    for (const Entry& entry : first->entries) {
      if (entry.tag != TIFFTAG_IMAGEWIDTH && entry.tag != TIFFTAG_IMAGELENGTH) continue;
      if (entry.type != TIFF_SHORT && entry.type != TIFF_LONG &&
          !(entry.type == TIFF_LONG8 && big_))
        throw ImageError("damaged TIFF file (a size of type " + std::to_string(entry.type) + ")");
      (entry.tag == TIFFTAG_IMAGEWIDTH ? width : height) = entry.value;
    }
    if (!width) throw ImageError("damaged TIFF file (no image width)");
    if (!height) throw ImageError("damaged TIFF file (no image length)");
    return HeaderSize{*width, *height};
  }

  // Whether the first directory has a tag that is the picture's EXIF rather
  // than the file's own (the orientation aside, which the pixels are turned
  // by).
  bool HasExif() const {
    const std::optional<Directory>& first = First();
    return first && std::any_of(first->entries.begin(), first->entries.end(), [](const Entry& e) {
             return e.tag != TIFFTAG_ORIENTATION && !IsTiffOwnTag(e.tag);
           });
  }

  // The type a tag of the first directory is stored as, if it is there.
  std::optional<uint16_t> TypeOf(uint16_t tag) const {
    if (const std::optional<Directory>& first = First())
      for (const Entry& entry : first->entries)
        if (entry.tag == tag) return entry.type;
    return std::nullopt;
  }

  // The pages in the chain of directories, reduced-resolution copies (a
  // thumbnail, a preview) aside; counted as far as the chain can be
  // followed.
  int Pages() const {
    std::optional<Directory> directory = First();
    std::set<uint64_t> seen{firstOffset_};
    int pages = 0;
    // Directories may overlap: however many a file makes, so much is read.
    size_t entriesLeft = kMostEntriesCounted;
    while (directory && pages < kMostPages && directory->entries.size() <= entriesLeft) {
      entriesLeft -= directory->entries.size();
      const auto kind = std::find_if(directory->entries.begin(), directory->entries.end(),
                                     [](const Entry& e) { return e.tag == TIFFTAG_SUBFILETYPE; });
      if (kind == directory->entries.end() || !(kind->value & FILETYPE_REDUCEDIMAGE)) ++pages;
      const uint64_t next = directory->next;
      if (next == 0 || !seen.insert(next).second) break;
      try {
        directory = At(next);
      } catch (const ImageError&) {
        break;
      }
    }
    return std::max(pages, 1);
  }

 private:
  static constexpr int kMostPages = 100000;
  static constexpr size_t kMostEntriesCounted = size_t{1} << 20;

  // The first directory, or nullopt when the file ends before it does;
  // read once.
  const std::optional<Directory>& First() const {
    if (!first_) first_ = ReadFirst();
    return *first_;
  }

  std::optional<Directory> ReadFirst() const {
    const std::vector<uint8_t> header = file_.Read(0, 16);
    if (header.size() < 8) return std::nullopt;
    bigEndian_ = header[0] == 'M';
    big_ = Unsigned(header.data() + 2, 2) == 43;  // BigTIFF
    if (big_) {
      if (header.size() < 16) return std::nullopt;
      if (Unsigned(header.data() + 4, 2) != 8 || Unsigned(header.data() + 6, 2) != 0)
        throw ImageError("damaged TIFF file (BigTIFF offsets not 8 bytes)");
      firstOffset_ = Unsigned(header.data() + 8, 8);
    } else {
      firstOffset_ = Unsigned(header.data() + 4, 4);
    }
    if (firstOffset_ < (big_ ? 16u : 8u))
      throw ImageError("damaged TIFF file (no first directory)");
    std::optional<Directory> first = At(firstOffset_);
    if (first && first->entries.empty()) throw ImageError("damaged TIFF file (an empty directory)");
    return first;
  }

  // The directory at `offset`, or nullopt when the file ends first.
  std::optional<Directory> At(uint64_t offset) const {
    const size_t countSize = big_ ? 8 : 2;
    const size_t entrySize = big_ ? 20 : 12;
    const size_t offsetSize = big_ ? 8 : 4;
    const std::vector<uint8_t> countBytes = file_.Read(offset, countSize);
    if (countBytes.size() < countSize) return std::nullopt;
    const uint64_t count = Unsigned(countBytes.data(), static_cast<int>(countSize));
    // Past what a file holds, or any directory has: no directory.
    // More than any writer makes (and, in a classic TIFF, can count).
    if (count > 65535)
      throw ImageError("damaged TIFF file (a directory of " + std::to_string(count) + " entries)");
    const std::vector<uint8_t> bytes =
        file_.Read(offset + countSize, static_cast<size_t>(count) * entrySize + offsetSize);
    if (bytes.size() < count * entrySize) return std::nullopt;
    Directory directory;
    directory.entries.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* entry = bytes.data() + i * entrySize;
      const auto type = static_cast<uint16_t>(Unsigned(entry + 2, 2));
      // A short or long value sits at the field's start.
      const int valueSize = type == TIFF_SHORT ? 2 : type == TIFF_LONG8 && big_ ? 8 : 4;
      directory.entries.push_back({static_cast<uint16_t>(Unsigned(entry, 2)), type,
                                   Unsigned(entry + (big_ ? 12 : 8), valueSize)});
    }
    // A directory the file ends in without a next offset is the last.
    if (bytes.size() >= count * entrySize + offsetSize)
      directory.next = Unsigned(bytes.data() + count * entrySize, static_cast<int>(offsetSize));
    return directory;
  }

  uint64_t Unsigned(const uint8_t* at, int size) const {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | at[bigEndian_ ? i : size - 1 - i];
    return value;
  }

  const RandomAccess& file_;
  mutable bool bigEndian_ = false;
  mutable bool big_ = false;
  mutable uint64_t firstOffset_ = 0;
  mutable std::optional<std::optional<Directory>> first_;
};

template <typename T>
T Field(TIFF* tiff, ttag_t tag, T fallback) {
  T value = fallback;
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

std::string CompressionName(uint16_t compression) {
  const TIFFCodec* codec = TIFFFindCODEC(compression);
  return codec ? codec->name : "type " + std::to_string(compression);
}

// ---- Our own reading ---------------------------------------------------------

// What each stored sample of a pixel is.
enum class Role : uint8_t { Ignored, Grey, Red, Green, Blue, Index, Black, Alpha };

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 8;
  uint16_t samples = 1;  // a pixel's, in all planes
  bool separate = false;
  bool cmyk = false;
  bool lab = false;       // 8-bit CIELab or ICCLab, held as stored till turned into sRGB
  bool signedAb = false;  // CIELab's a* and b*: signed
  bool associatedAlpha = false;
  int alphaSample = -1;     // the sample that is alpha, if one is
  std::vector<Role> roles;  // one for each sample
};

// Reads n bits MSB first at bit `at` of a row.
uint32_t Bits(const uint8_t* row, uint64_t at, int n) {
  uint32_t value = 0;
  for (int done = 0; done < n;) {
    const uint8_t byte = row[at / 8];
    const int offset = static_cast<int>(at % 8);
    const int take = std::min(8 - offset, n - done);
    value = value << take | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
    at += static_cast<uint64_t>(take);
    done += take;
  }
  return value;
}

// Sample `index` of a row of `bits`-bit samples: the common depths, 8 and
// 16, known when compiled; Depth 0 for any other.
template <int Depth>
uint32_t SampleAt(const uint8_t* row, uint64_t index, int bits) {
  if constexpr (Depth == 8) {
    return row[index];
  } else if constexpr (Depth == 16) {
    uint16_t value;  // already in this machine's byte order
    std::memcpy(&value, row + index * 2, 2);
    return value;
  } else {
    return Bits(row, index * static_cast<uint64_t>(bits), bits);
  }
}

// Puts the chunks' rows of samples where their roles say.
class SampleSink {
 public:
  SampleSink(Image& image, const Layout& layout, bool minIsWhite, const uint16_t* colourMap[3],
             std::vector<uint8_t>& black)
      : image_(image), layout_(layout), black_(black), top_((1u << layout.bits) - 1) {
    scale_.resize(top_ + 1);
    for (uint32_t v = 0; v <= top_; ++v)
      scale_[v] = static_cast<uint8_t>((v * 255 + top_ / 2) / top_);
    if (minIsWhite) {
      grey_.resize(top_ + 1);
      for (uint32_t v = 0; v <= top_; ++v) grey_[v] = static_cast<uint8_t>(255 - scale_[v]);
    }
    if (colourMap[0]) {
      // Maps of old writers hold 8-bit values; as libtiff does, a map with
      // none over 255 is taken to be one. The others are 16-bit, their high
      // byte the colour, as libtiff, ImageMagick and Pillow take it.
      bool eightBit = true;
      for (uint32_t i = 0; i <= top_ && eightBit; ++i)
        for (int c = 0; c < 3; ++c) eightBit = eightBit && colourMap[c][i] <= 255;
      map_.resize((top_ + 1) * 3);
      for (uint32_t i = 0; i <= top_; ++i)
        for (int c = 0; c < 3; ++c)
          map_[i * 3 + c] = static_cast<uint8_t>(eightBit ? colourMap[c][i] : colourMap[c][i] >> 8);
    }
    if (layout.associatedAlpha && layout.separate)
      alphaPlane_.resize(size_t{layout.width} * layout.height);
  }

  // Row of a chunk, `columns` pixels from pixel `first`: every sample of
  // each pixel, or in separate planes those of `plane` alone.
  void PutRow(const uint8_t* row, uint32_t columns, size_t first, int plane) {
    switch (layout_.bits) {
      case 8:
        return PutRowOf<8>(row, columns, first, plane);
      case 16:
        return PutRowOf<16>(row, columns, first, plane);
      default:
        return PutRowOf<0>(row, columns, first, plane);
    }
  }

 private:
  template <int Depth>
  void PutRowOf(const uint8_t* row, uint32_t columns, size_t first, int plane) {
    const int perPixel = layout_.separate ? 1 : layout_.samples;
    const int bits = layout_.bits;
    // Associated colour is made straight at its own depth, before it is cut
    // to 8 bits: at low alpha a cut colour has lost most of what it held.
    const uint16_t* alpha = nullptr;
    if (layout_.associatedAlpha) {
      if (layout_.separate) {
        alpha = alphaPlane_.data() + first;  // its plane was read first
      } else {
        rowAlpha_.resize(columns);
        for (uint32_t x = 0; x < columns; ++x)
          rowAlpha_[x] = static_cast<uint16_t>(SampleAt<Depth>(
              row, uint64_t{x} * static_cast<uint64_t>(perPixel) + layout_.alphaSample, bits));
        alpha = rowAlpha_.data();
      }
    }
    for (int s = 0; s < perPixel; ++s) {
      const int sample = layout_.separate ? plane : s;
      const Role role = layout_.roles[static_cast<size_t>(sample)];
      auto value = [&](uint32_t x) {
        return SampleAt<Depth>(row, uint64_t{x} * static_cast<uint64_t>(perPixel) + s, bits);
      };
      auto colour = [&](uint32_t x) {
        const uint32_t v = value(x);
        return alpha ? Straight(v, alpha[x]) : v;
      };
      uint8_t* rgb = image_.rgb.data() + first * 3;
      switch (role) {
        case Role::Ignored:
          break;
        case Role::Grey:
          for (uint32_t x = 0; x < columns; ++x)
            rgb[x * 3] = rgb[x * 3 + 1] = rgb[x * 3 + 2] =
                grey_.empty() ? scale_[colour(x)] : grey_[colour(x)];
          break;
        case Role::Red:
        case Role::Green:
        case Role::Blue: {
          uint8_t* to = rgb + (role == Role::Red ? 0 : role == Role::Green ? 1 : 2);
          for (uint32_t x = 0; x < columns; ++x) to[x * 3] = scale_[colour(x)];
          break;
        }
        case Role::Index:
          for (uint32_t x = 0; x < columns; ++x) std::memcpy(rgb + x * 3, &map_[value(x) * 3], 3);
          break;
        case Role::Black:
          for (uint32_t x = 0; x < columns; ++x) black_[first + x] = scale_[colour(x)];
          break;
        case Role::Alpha:
          for (uint32_t x = 0; x < columns; ++x) {
            const uint32_t v = value(x);
            image_.alpha[first + x] = scale_[v];
            if (!alphaPlane_.empty()) alphaPlane_[first + x] = static_cast<uint16_t>(v);
          }
          break;
      }
    }
  }

  // Premultiplied colour back to straight, both at the samples' depth.
  uint32_t Straight(uint32_t colour, uint32_t alpha) const {
    if (alpha == 0 || alpha == top_) return colour;
    return std::min(top_, (colour * top_ + alpha / 2) / alpha);
  }

  Image& image_;
  const Layout& layout_;
  std::vector<uint8_t>& black_;
  const uint32_t top_;                // the largest sample
  std::vector<uint8_t> scale_;        // each value scaled to 8 bits, rounded
  std::vector<uint8_t> grey_;         // the same inverted, for min-is-white
  std::vector<uint8_t> map_;          // the colour map, 8-bit RGB
  std::vector<uint16_t> rowAlpha_;    // a row's associated alpha, as stored
  std::vector<uint16_t> alphaPlane_;  // separate planes' associated alpha, as stored
};

// The compressed bytes every strip or tile needs at the least, from the
// best ratio its compression can reach; none where that is unbounded (fax
// codes a blank row in a bit).
std::optional<uint64_t> BestRatio(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;  // 128 bytes from 2
    case COMPRESSION_LZW:
      return 4096;  // a 12-bit code stands for at most 4096 bytes
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return 1032;
    default:
      return std::nullopt;
  }
}

// Each strip or tile must lie within the file, and all of them together
// must be able to hold the pixels; checked before the pixels are allocated.
void CheckChunks(TIFF* tiff, uint64_t fileSize, uint64_t rawBytes, uint16_t compression) {
  const uint32_t chunks = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  if (chunks == 0) throw ImageError("damaged TIFF file (no strips or tiles)");
  uint64_t stored = 0;
  for (uint32_t i = 0; i < chunks; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tiff, i);
    const uint64_t count = TIFFGetStrileByteCount(tiff, i);
    if (offset > fileSize || count > fileSize - offset) throw ImageError(kTruncated);
    stored += count;
  }
  if (const std::optional<uint64_t> ratio = BestRatio(compression))
    if (stored * *ratio < rawBytes) throw ImageError(kTruncated);
}

// Whether the strips' rows are the picture's own, 8-bit RGB as it is held,
// so that libtiff decodes them where they go.
bool StripsAreRgb(TIFF* tiff, const Layout& layout, bool minIsWhite) {
  return !TIFFIsTiled(tiff) && !layout.separate && !minIsWhite && layout.bits == 8 &&
         layout.samples == 3 && layout.roles[0] == Role::Red && layout.roles[1] == Role::Green &&
         layout.roles[2] == Role::Blue;
}

// The strips or tiles to read, numbered in the order a single reader takes
// them: plane by plane, row of chunks by row, left to right.
struct ChunkPlan {
  bool tiled = false;
  bool direct = false;             // decoded where the picture holds them
  uint32_t width = 0, height = 0;  // a chunk's
  uint32_t across = 0, down = 0;   // chunks in a plane
  int samples = 0;                 // a chunk's pixel's
  uint64_t stride = 0, bytes = 0;  // a chunk's row's and its own
  std::vector<int> planes;         // in the order read

  size_t count() const { return planes.size() * across * down; }
};

ChunkPlan PlanChunks(TIFF* tiff, const Layout& layout, bool minIsWhite) {
  ChunkPlan plan;
  plan.tiled = TIFFIsTiled(tiff);
  plan.width = layout.width;
  plan.height = layout.height;
  if (plan.tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &plan.width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &plan.height);
    if (plan.width == 0 || plan.height == 0)
      throw ImageError("damaged TIFF file (tiles without a size)");
  } else {
    plan.height =
        std::min(Field<uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP, layout.height), layout.height);
    if (plan.height == 0) throw ImageError("damaged TIFF file (no rows per strip)");
  }
  plan.samples = layout.separate ? 1 : layout.samples;
  plan.stride = (uint64_t{plan.width} * static_cast<uint64_t>(plan.samples) * layout.bits + 7) / 8;
  plan.bytes = plan.stride * plan.height;
  // Tiles far larger than the picture are no real file's.
  const uint64_t pixels = uint64_t{layout.width} * layout.height;
  if (uint64_t{plan.width} * plan.height > std::max<uint64_t>(pixels * 4, uint64_t{1} << 22))
    throw ImageError("damaged TIFF file (tiles far larger than the picture)");
  // Many wide samples can make even one strip more than can be held.
  if (plan.bytes > static_cast<uint64_t>(PTRDIFF_MAX) / 2)
    throw ImageError(TooLargeMessage(layout.width, layout.height));
  plan.across = (layout.width - 1) / plan.width + 1;
  plan.down = (layout.height - 1) / plan.height + 1;
  plan.direct = StripsAreRgb(tiff, layout, minIsWhite);
  // Associated alpha first, as the colour is divided by it.
  if (layout.separate) {
    if (layout.associatedAlpha) plan.planes.push_back(layout.alphaSample);
    for (int plane = 0; plane < layout.samples; ++plane)
      if (layout.roles[static_cast<size_t>(plane)] != Role::Ignored &&
          !(layout.associatedAlpha && plane == layout.alphaSample))
        plan.planes.push_back(plane);
  } else {
    plan.planes.push_back(0);
  }
  return plan;
}

// Decodes chunk `index` of the plan through `file` and puts its samples in
// the picture, once libtiff has said nothing that refuses it; returns the
// pixels it held. `chunk` is room for one, unless the plan is direct.
uint64_t ReadChunk(const Tiff& file, const Layout& layout, const ChunkPlan& plan, size_t index,
                   SampleSink& sink, Image& image, std::vector<uint8_t>& chunk) {
  TIFF* tiff = file.get();
  const size_t perPlane = size_t{plan.across} * plan.down;
  const int plane = plan.planes[index / perPlane];
  const uint32_t top = static_cast<uint32_t>(index % perPlane / plan.across) * plan.height;
  const uint32_t left = static_cast<uint32_t>(index % plan.across) * plan.width;
  const uint32_t rows = std::min(plan.height, layout.height - top);
  const uint32_t columns = std::min(plan.width, layout.width - left);
  // A strip at the bottom holds only the picture's rows.
  const uint64_t needed =
      plan.stride * (rows - 1) +
      (uint64_t{columns} * static_cast<uint64_t>(plan.samples) * layout.bits + 7) / 8;
  uint8_t* to = plan.direct ? image.rgb.data() + size_t{top} * layout.width * 3 : chunk.data();
  const auto room = static_cast<tmsize_t>(plan.direct ? needed : plan.bytes);
  const auto sample = static_cast<uint16_t>(plane);
  const tmsize_t got =
      plan.tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, sample), to, room)
                 : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, sample), to, room);
  if (got < 0) file.Fail();
  file.Check();
  if (static_cast<uint64_t>(got) < needed)
    throw ImageError("damaged TIFF file (a strip or tile is short)");
  if (!plan.direct)
    for (uint32_t y = 0; y < rows; ++y)
      sink.PutRow(chunk.data() + y * plan.stride, columns, (size_t{top} + y) * layout.width + left,
                  plane);
  return uint64_t{rows} * columns;
}

// Pictures smaller than this are read on one thread: opening libtiff again
// for each helper would cost more than it saves.
constexpr uint64_t kPixelsForThreads = uint64_t{1} << 20;

// The room all threads' chunks may take together.
constexpr uint64_t kChunkRoom = uint64_t{64} << 20;

// Runs of chunks for each thread: short enough that none waits long for
// the last, and that the progress moves in small steps.
constexpr size_t kRunsForEachThread = 8;

// Our own reading, strip by strip or tile by tile, each decoded by libtiff
// and what it said looked at. A large compressed picture is decoded on
// every core, each thread through a libtiff of its own over the same bytes,
// in runs of chunks handed on in order on the calling thread: whatever the
// threads, the file is refused for the first chunk that refuses it, its
// warnings are told in the chunks' order and its progress from the calling
// thread, as one reader would.
void ReadSamples(Tiff& file, std::span<const uint8_t> bytes, const Layout& layout,
                 const std::function<void(TIFF*)>& prepare,
                 const std::function<SampleSink()>& makeSink, bool minIsWhite, Image& image,
                 Progress& progress) {
  const ChunkPlan plan = PlanChunks(file.get(), layout, minIsWhite);
  const size_t count = plan.count();
  const uint64_t total = uint64_t{layout.width} * layout.height * plan.planes.size();
  const uint16_t compression = Field<uint16_t>(file.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // Each thread holds a chunk of its own: not so many that they crowd the
  // address space beside the picture and the file.
  const uint64_t chunksHeld = plan.direct ? count : std::max<uint64_t>(1, kChunkRoom / plan.bytes);
  const unsigned threads =
      ThreadCount(0, static_cast<uint32_t>(std::min<uint64_t>({count, chunksHeld, UINT32_MAX})));
  // Separate planes with associated alpha want the alpha plane whole first.
  const bool shared = compression != COMPRESSION_NONE && threads > 1 &&
                      uint64_t{layout.width} * layout.height >= kPixelsForThreads &&
                      !(layout.separate && layout.associatedAlpha);
  if (!shared) {
    SampleSink sink = makeSink();
    std::vector<uint8_t> chunk(plan.direct ? 0 : static_cast<size_t>(plan.bytes));
    uint64_t done = 0;
    for (size_t i = 0; i < count; ++i) {
      done += ReadChunk(file, layout, plan, i, sink, image, chunk);
      progress.Done(done, total);
    }
    return;
  }

  const size_t runLength = std::max<size_t>(1, count / (size_t{threads} * kRunsForEachThread));
  const auto runs = static_cast<uint32_t>((count + runLength - 1) / runLength);
  // What each run gave: its pixels, its warnings, or what refused it.
  struct Outcome {
    uint64_t pixels = 0;
    std::vector<std::string> warnings;
    std::exception_ptr failure;
  };
  std::vector<Outcome> outcomes(runs);
  uint64_t done = 0;
  MakeInOrder({
      .pieces = runs,
      .threads = threads,
      .worker = [&]() -> PieceMaker {
        // A libtiff of each thread's own over the same bytes, so that
        // the file's own hears its warnings in order from the runs.
        struct Reader {
          MemoryFile memory;
          std::optional<Tiff> tiff;
          SampleSink sink;
          std::vector<uint8_t> chunk;
        };
        auto reader = std::make_shared<Reader>(
            Reader{{.input = bytes},
                   std::nullopt,
                   makeSink(),
                   std::vector<uint8_t>(plan.direct ? 0 : static_cast<size_t>(plan.bytes))});
        reader->tiff.emplace(reader->memory, "r");
        prepare(reader->tiff->get());
        reader->tiff->TakeWarnings();  // the directory's, which the file's own heard
        reader->tiff->Decoding();
        return [&, reader](uint32_t run) {
          Outcome& outcome = outcomes[run];
          try {
            for (size_t i = run * runLength; i < std::min(count, (run + 1) * runLength); ++i)
              outcome.pixels +=
                  ReadChunk(*reader->tiff, layout, plan, i, reader->sink, image, reader->chunk);
          } catch (...) {
            outcome.failure = std::current_exception();
          }
          outcome.warnings = reader->tiff->TakeWarnings();
        };
      },
      .handOn =
          [&](uint32_t run) {
            Outcome& outcome = outcomes[run];
            if (outcome.failure) std::rethrow_exception(outcome.failure);
            file.AddWarnings(outcome.warnings);
            done += outcome.pixels;
            progress.Done(done, total);
          },
      .waiting = {},
  });
}

// Colour from ink, through the file's profile (CmykToSrgb): the inks are
// held where their colours will be, black beside them.
void InkToRgb(Image& image, const std::vector<uint8_t>& black) {
  const CmykToSrgb converter(image.metadata.icc, false);
  if (converter.warning()) image.warnings.push_back(*converter.warning());
  std::vector<uint8_t> inks(black.size() * 4);
  for (size_t i = 0; i < black.size(); ++i) {
    std::memcpy(&inks[i * 4], &image.rgb[i * 3], 3);
    inks[i * 4 + 3] = black[i];
  }
  ConvertRows(converter, inks.data(), image.rgb.data(), static_cast<uint32_t>(image.width),
              static_cast<uint32_t>(image.height));
  if (converter.managed())
    image.metadata.icc = SrgbProfile();
  else
    image.metadata.icc.clear();
}

// Premultiplied colour back to straight.
void Unpremultiply(Image& image) {
  for (size_t i = 0; i < image.alpha.size(); ++i) {
    const unsigned alpha = image.alpha[i];
    if (alpha == 0 || alpha == 255) continue;
    uint8_t* rgb = &image.rgb[i * 3];
    for (int c = 0; c < 3; ++c)
      rgb[c] = static_cast<uint8_t>(std::min(255u, (rgb[c] * 255u + alpha / 2) / alpha));
  }
}

// Through libtiff's RGBA reader, which knows every colour space; stopped at
// its first error, its rows as stored, so that the orientation is turned
// the same way as ours.
void ReadThroughRgba(const Tiff& file, Image& image, Progress& progress) {
  TIFF* tiff = file.get();
  char message[1024] = {};
  TIFFRGBAImage reader;
  if (!TIFFRGBAImageBegin(&reader, tiff, 1, message)) {
    file.Check();
    throw ImageError(std::string("TIFF of this kind is not supported (") + message + ")");
  }
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&reader, TIFFRGBAImageEnd);
  file.Check();
  // Asked for the orientation it has, libtiff leaves the rows as stored.
  reader.req_orientation = reader.orientation;
  std::vector<uint32_t> raster(image.rgb.size() / 3);
  // In bands of whole strips or tiles, for the progress: no strip is decoded
  // twice.
  const auto height = static_cast<uint32_t>(image.height);
  const uint32_t unit =
      std::clamp<uint32_t>(TIFFIsTiled(tiff) ? Field<uint32_t>(tiff, TIFFTAG_TILELENGTH, height)
                                             : Field<uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP, height),
                           1, height);
  const uint32_t units = (height / Progress::kSteps + unit - 1) / unit;
  const uint32_t band = std::max<uint32_t>(units, 1) * unit;
  for (uint32_t top = 0; top < height; top += band) {
    const uint32_t rows = std::min(band, height - top);
    reader.row_offset = static_cast<int>(top);
    reader.col_offset = 0;
    if (!TIFFRGBAImageGet(&reader, raster.data() + size_t{top} * image.width,
                          static_cast<uint32_t>(image.width), rows))
      file.Fail();
    file.Check();
    progress.Done(uint64_t{top} + rows, height);
  }
  const bool withAlpha = reader.alpha != 0;
  if (withAlpha) image.alpha.resize(raster.size());
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* from = raster.data() + static_cast<size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      const size_t i = static_cast<size_t>(y) * image.width + x;
      image.rgb[i * 3] = static_cast<uint8_t>(TIFFGetR(from[x]));
      image.rgb[i * 3 + 1] = static_cast<uint8_t>(TIFFGetG(from[x]));
      image.rgb[i * 3 + 2] = static_cast<uint8_t>(TIFFGetB(from[x]));
      if (withAlpha) image.alpha[i] = static_cast<uint8_t>(TIFFGetA(from[x]));
    }
  }
  // libtiff hands alpha premultiplied, whether it was stored so or not.
  if (withAlpha) Unpremultiply(image);
}

// The samples' roles, or an ImageError naming what is not supported.
// Returns false for colour spaces left to libtiff's RGBA reader. `marked`:
// whether the file has an ExtraSamples tag.
bool PlanSamples(TIFF* tiff, uint16_t photometric, bool marked, Layout& layout) {
  int colour;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      colour = 1;
      layout.roles = {Role::Grey};
      break;
    case PHOTOMETRIC_PALETTE:
      colour = 1;
      layout.roles = {Role::Index};
      break;
    case PHOTOMETRIC_RGB:
      colour = 3;
      layout.roles = {Role::Red, Role::Green, Role::Blue};
      break;
    case PHOTOMETRIC_SEPARATED:
      if (Field<uint16_t>(tiff, TIFFTAG_INKSET, INKSET_CMYK) != INKSET_CMYK || layout.samples < 4)
        return false;
      colour = 4;
      layout.cmyk = true;
      // Ink amounts go where their colours will be, black aside.
      layout.roles = {Role::Red, Role::Green, Role::Blue, Role::Black};
      break;
    // 8-bit L*a*b* is turned by LittleCMS once read; other depths by
    // libtiff's RGBA reader.
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
      if (layout.bits != 8) return false;
      colour = 3;
      layout.lab = true;
      layout.signedAb = photometric == PHOTOMETRIC_CIELAB;
      layout.roles = {Role::Red, Role::Green, Role::Blue};
      break;
    default:
      return false;
  }
  if (layout.samples < colour)
    throw ImageError("damaged TIFF file (" + std::to_string(layout.samples) +
                     " samples a pixel for its colour space)");
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  layout.roles.resize(layout.samples, Role::Ignored);
  // The first extra sample marked as alpha is the alpha. One marked
  // unspecified is none (RGBX's padding); where the file marks none,
  // libtiff calls the samples past the colour unspecified itself, and the
  // first is alpha, as other readers take it.
  for (int i = 0; i < extraCount && colour + i < layout.samples; ++i) {
    const uint16_t type = extraTypes[i];
    if (type == EXTRASAMPLE_ASSOCALPHA || type == EXTRASAMPLE_UNASSALPHA ||
        (type == EXTRASAMPLE_UNSPECIFIED && !marked && i == 0)) {
      layout.alphaSample = colour + i;
      layout.roles[static_cast<size_t>(layout.alphaSample)] = Role::Alpha;
      layout.associatedAlpha = type == EXTRASAMPLE_ASSOCALPHA;
      break;
    }
  }
  return true;
}

void ReadMetadata(TIFF* tiff, const HeaderReader& header, Image& image) {
  Metadata& metadata = image.metadata;
  uint32_t size = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data) && data && size > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    metadata.icc.assign(bytes, bytes + size);
  }
  if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &size, &data) && data && size > 0) {
    const auto* text = static_cast<const char*>(data);
    metadata.xmp.assign(text, size);
    // Some writers end the packet with a NUL.
    while (!metadata.xmp.empty() && metadata.xmp.back() == '\0') metadata.xmp.pop_back();
  }
  if (TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &size, &data) && data && size > 0) {
    // Stored as bytes, or as 32-bit numbers, as Photoshop does; libtiff
    // gives the bytes either way.
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> iptc(bytes, bytes + size);
    // Numbers of the other byte order come turned round, each reversed.
    if (TIFFIsByteSwapped(tiff) && header.TypeOf(TIFFTAG_RICHTIFFIPTC) == TIFF_LONG)
      for (size_t i = 0; i + 4 <= iptc.size(); i += 4) std::reverse(&iptc[i], &iptc[i + 4]);
    // Numbers pad the records to a multiple of four; the padding is no
    // record's.
    size_t end = 0;
    while (end + 5 <= iptc.size() && iptc[end] == 0x1c && !(iptc[end + 3] & 0x80))
      end += 5 + (size_t{iptc[end + 3]} << 8 | iptc[end + 4]);
    if (end <= iptc.size() && std::all_of(iptc.begin() + static_cast<ptrdiff_t>(end), iptc.end(),
                                          [](uint8_t b) { return b == 0; }))
      iptc.resize(end);
    metadata.iptc = std::move(iptc);
  }
  float x = 0;
  float y = 0;
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) && x > 0) {
    if (!TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) || y <= 0) y = x;
    const uint16_t unit = Field<uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    metadata.resolution =
        Resolution{.x = x,
                   .y = y,
                   .unit = unit == RESUNIT_CENTIMETER ? Resolution::Unit::Centimetre
                           : unit == RESUNIT_NONE     ? Resolution::Unit::None
                                                      : Resolution::Unit::Inch};
  }
}

}  // namespace

std::optional<HeaderSize> ProbeTiffAt(const RandomAccess& file) {
  return HeaderReader(file).Size();
}

std::optional<HeaderSize> ProbeTiff(std::span<const uint8_t> head) {
  return ProbeTiffAt(MemoryAccess(head));
}

Image DecodeTiff(std::span<const uint8_t> bytes, const ReadOptions& options) {
  const MemoryAccess access(bytes);
  const HeaderReader header(access);
  const std::optional<HeaderSize> size = header.Size();
  if (!size) throw ImageError(kTruncated);
  CheckDimensions(size->width, size->height, options);

  MemoryFile memory{.input = bytes};
  Tiff file(memory, "r");
  TIFF* tiff = file.get();
  Layout layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  CheckDimensions(layout.width, layout.height, options);

  layout.bits = Field<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  layout.samples = Field<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  layout.separate =
      Field<uint16_t>(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
  const uint16_t compression = Field<uint16_t>(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  uint16_t photometric = Field<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  const uint16_t format = Field<uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);

  if (!TIFFIsCODECConfigured(compression))
    throw ImageError("TIFF with " + CompressionName(compression) + " compression is not supported");
  if (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_COMPLEXIEEEFP)
    throw ImageError("TIFF with floating-point samples is not supported");
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID)
    throw ImageError("TIFF with signed samples is not supported");
  if (layout.bits == 0 || layout.bits > 16)
    throw ImageError("TIFF with " + std::to_string(layout.bits) + "-bit samples is not supported");
  if (layout.samples == 0) throw ImageError("damaged TIFF file (no samples)");

  // libjpeg turns JPEG's YCbCr into RGB itself, for each reader.
  const bool jpegToRgb = photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG;
  const std::function<void(TIFF*)> prepare = [jpegToRgb](TIFF* reader) {
    if (jpegToRgb) TIFFSetField(reader, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  };
  prepare(tiff);
  if (jpegToRgb) photometric = PHOTOMETRIC_RGB;
  // Old-style JPEG is decoded by libtiff's RGBA reader alone.
  const bool own =
      compression != COMPRESSION_OJPEG && layout.samples <= 64 &&
      PlanSamples(tiff, photometric, header.TypeOf(TIFFTAG_EXTRASAMPLES).has_value(), layout);
  const bool withAlpha = own && layout.alphaSample >= 0;
  const uint64_t rawBytes =
      (uint64_t{layout.width} * layout.samples * layout.bits + 7) / 8 * layout.height;
  CheckChunks(tiff, bytes.size(), rawBytes, compression);

  Image image = AllocateImage(layout.width, layout.height, withAlpha);
  Progress progress(options.progress);
  file.Decoding();
  std::vector<uint8_t> black;  // CMYK's, beside the other inks
  if (own) {
    const uint16_t* colourMap[3] = {};
    if (photometric == PHOTOMETRIC_PALETTE &&
        !TIFFGetField(tiff, TIFFTAG_COLORMAP, &colourMap[0], &colourMap[1], &colourMap[2]))
      throw ImageError("damaged TIFF file (a palette picture without a colour map)");
    black.resize(layout.cmyk ? image.rgb.size() / 3 : 0);
    const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    ReadSamples(
        file, bytes, layout, prepare,
        [&] { return SampleSink(image, layout, minIsWhite, colourMap, black); }, minIsWhite, image,
        progress);
  } else {
    ReadThroughRgba(file, image, progress);
  }
  ReadMetadata(tiff, header, image);
  // Turned once the profile is known.
  if (layout.cmyk) InkToRgb(image, black);
  if (layout.lab) {
    if (!LabToSrgb(image.rgb.data(), image.rgb.size() / 3, layout.signedAb))
      throw ImageError("TIFF in CIE L*a*b* could not be turned into RGB");
    image.metadata.icc = SrgbProfile();
  }
  // Shown as viewers show it; what is written says top-left.
  TurnUpright(image, Field<uint16_t>(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT));
  if (std::optional<std::string> warnings = file.WarningLine())
    image.warnings.push_back(std::move(*warnings));
  if (const int pages = header.Pages(); pages > 1)
    image.warnings.push_back("TIFF of " + std::to_string(pages) + " pages: the first one read");
  // The EXIF directory and the picture's tags beside the file's own, made
  // into a block to carry over as other formats' EXIF is.
  if (header.HasExif())
    image.metadata.exif = ExifFromTiff(bytes, image.width, image.height, image.warnings);
  return image;
}

std::vector<uint8_t> EncodeTiff(const ImageView& image, const WriteOptions& options) {
  const bool withAlpha = image.Translucent();
  const int channels = withAlpha ? 4 : 3;
  const int width = image.width(), height = image.height();
  const uint64_t rowBytes = static_cast<uint64_t>(width) * channels;
  if (rowBytes * static_cast<uint64_t>(height) > UINT32_MAX - (1u << 20))
    throw ImageError("the image is too large for a TIFF file");

  std::vector<uint8_t> bytes;
  MemoryFile memory{.output = &bytes};
  Tiff file(memory, "w");
  TIFF* tiff = file.get();
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (withAlpha) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

  const Metadata& metadata = image.metadata();
  if (metadata.resolution) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, metadata.resolution->x);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, metadata.resolution->y);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT,
                 metadata.resolution->unit == Resolution::Unit::Centimetre ? RESUNIT_CENTIMETER
                 : metadata.resolution->unit == Resolution::Unit::None     ? RESUNIT_NONE
                                                                           : RESUNIT_INCH);
  }
  if (!metadata.icc.empty())
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(metadata.icc.size()),
                 metadata.icc.data());
  if (!metadata.xmp.empty())
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(metadata.xmp.size()),
                 metadata.xmp.data());
  if (!metadata.iptc.empty())
    TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(metadata.iptc.size()),
                 metadata.iptc.data());

  // The predictor works in the row it is given, so each is copied first.
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  std::vector<uint8_t> turned(withAlpha ? static_cast<size_t>(width) * 3 : 0);
  Progress progress(options.progress);
  for (int y = 0; y < height; ++y) {
    if (withAlpha) {
      const uint8_t* rgb = image.RgbRow(y, turned.data());
      const uint8_t* alpha = image.AlphaRow(y);
      for (int x = 0; x < width; ++x) {
        std::memcpy(&row[static_cast<size_t>(x) * 4], rgb + static_cast<size_t>(x) * 3, 3);
        row[static_cast<size_t>(x) * 4 + 3] = alpha[x];
      }
    } else if (const uint8_t* rgb = image.RgbRow(y, row.data()); rgb != row.data()) {
      std::memcpy(row.data(), rgb, row.size());
    }
    if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) file.Fail();
    progress.Done(y + uint64_t{1}, static_cast<uint64_t>(height));
  }
  file.Close();
  // libtiff writes EXIF only tag by tag, in its own types; Exiv2 adds the
  // block's tags as they are.
  return WithTiffExif(std::move(bytes), metadata);
}

// ---- The record ----------------------------------------------------------

namespace {

// Classic TIFF (42) and BigTIFF (43), in either byte order.
bool IsTiff(std::span<const uint8_t> head) {
  return head.size() >= 4 &&
         ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
          (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)));
}

constexpr const char* kTiffExtensions[] = {"tif", "tiff"};
constexpr FileNames kTiffNames[] = {{"TIFF", kTiffExtensions, true}};
constexpr const char* kTiffMimeTypes[] = {"image/tiff"};
constexpr Holds kTiffHolds{
    .alpha = true, .icc = true, .exif = true, .xmp = true, .iptc = true, .resolution = true};

}  // namespace

extern constinit const FormatRecord kTiffFormat{
    .format = Format::Tiff,
    .name = "TIFF",
    .readAs = nullptr,
    .names = kTiffNames,
    .mimeTypes = kTiffMimeTypes,
    .signature = IsTiff,
    .probe = ProbeTiff,
    .decode = DecodeTiff,
    .encode = EncodeTiff,
    .checkOptions = nullptr,
    .quality = Quality::None,
    .reads = kTiffHolds,
    .writes = kTiffHolds,
    .largestSide = INT32_MAX,
    .mostBytesPerPixel = 64,
    .probeAt = ProbeTiffAt,
};

}  // namespace quvo::image::detail
