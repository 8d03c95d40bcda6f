// TIFF through libtiff, from and into memory. The first page is read: strips
// or tiles, any compression libtiff has, 1 to 16 bits a sample, grey, RGB,
// palette and CMYK with their alpha as stored, by our own sample reading so
// that unassociated alpha is not premultiplied on the way (libtiff's RGBA
// reader would). Rarer colour spaces (subsampled YCbCr, CIE L*a*b*, LogLuv)
// go through libtiff's RGBA reader. The orientation tag is applied. Written
// as 8-bit RGB or RGBA with deflate compression and the horizontal predictor.
// The EXIF directory and the picture's tags of the first directory (Make,
// Artist, ...) are read into an EXIF block, and written from one, by Exiv2.
//
// libtiff's error and warning handlers, which print to stderr, are replaced
// for each file by ours: the first error becomes the message of the
// ImageError, warnings (unknown tags and the like) are dropped.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "image/codecs.h"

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

struct Messages {
  std::string error;  // the first; later ones tend to follow from it
};

int OnError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto* messages = static_cast<Messages*>(user);
  if (messages->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    messages->error = text;
  }
  return 1;  // handled: libtiff's own handler is not called
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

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

// An open TIFF over a memory file, its messages collected.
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
  }

  TIFF* get() const { return tiff_.get(); }

  [[noreturn]] void Fail() const {
    if (messages_.error.find("emory") != std::string::npos) throw std::bad_alloc();
    const std::string what = messages_.error.empty() ? "unreadable" : messages_.error;
    throw ImageError((writing_ ? "cannot write TIFF (" : "damaged TIFF file (") + what + ")");
  }

  void Close() {
    if (!TIFFFlush(tiff_.get())) Fail();
    tiff_.reset();
    if (!messages_.error.empty()) Fail();
  }

 private:
  bool writing_;
  Messages messages_;
  std::unique_ptr<TIFF, TiffCloser> tiff_;
};

// The header and the first directory's size, read by hand so that a file
// can be judged from its first bytes.
class HeaderReader {
 public:
  explicit HeaderReader(std::span<const uint8_t> bytes)
      : bytes_(bytes), bigEndian_(!bytes.empty() && bytes[0] == 'M') {}

  // The picture's size, or nullopt when the bytes end before the directory
  // does.
  std::optional<HeaderSize> Size() const {
    std::optional<uint64_t> width, height;
    if (!Walk([&](uint64_t tag, uint64_t type, size_t value, bool big) {
          if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) return;
          uint64_t number;
          if (type == TIFF_SHORT)
            number = Unsigned(value, 2);
          else if (type == TIFF_LONG)
            number = Unsigned(value, 4);
          else if (type == TIFF_LONG8 && big)
            number = Unsigned(value, 8);
          else
            throw ImageError("damaged TIFF file (a size of type " + std::to_string(type) + ")");
          (tag == TIFFTAG_IMAGEWIDTH ? width : height) = number;
        }))
      return std::nullopt;
    if (!width) throw ImageError("damaged TIFF file (no image width)");
    if (!height) throw ImageError("damaged TIFF file (no image length)");
    return HeaderSize{*width, *height};
  }

  // Whether the first directory has a tag that is the picture's EXIF rather
  // than the file's own (the orientation aside, which the pixels are turned
  // by).
  bool HasExif() const {
    bool found = false;
    Walk([&](uint64_t tag, uint64_t, size_t, bool) {
      if (tag != TIFFTAG_ORIENTATION && !IsTiffOwnTag(static_cast<uint16_t>(tag))) found = true;
    });
    return found;
  }

  // The type a tag of the first directory is stored as, if it is there.
  std::optional<uint64_t> TypeOf(uint64_t wanted) const {
    std::optional<uint64_t> found;
    Walk([&](uint64_t tag, uint64_t type, size_t, bool) {
      if (tag == wanted) found = type;
    });
    return found;
  }

 private:
  // Calls visit(tag, type, offset of the value field, BigTIFF) for each
  // entry of the first directory; false when the bytes end first.
  template <typename Visit>
  bool Walk(Visit visit) const {
    if (bytes_.size() < 8) return false;
    const bool big = Unsigned(2, 2) == 43;  // BigTIFF
    uint64_t directory;
    if (big) {
      if (bytes_.size() < 16) return false;
      if (Unsigned(4, 2) != 8 || Unsigned(6, 2) != 0)
        throw ImageError("damaged TIFF file (BigTIFF offsets not 8 bytes)");
      directory = Unsigned(8, 8);
    } else {
      directory = Unsigned(4, 4);
    }
    const uint64_t headerSize = big ? 16 : 8;
    if (directory < headerSize) throw ImageError("damaged TIFF file (no first directory)");
    const uint64_t countSize = big ? 8 : 2;
    const uint64_t entrySize = big ? 20 : 12;
    if (directory > bytes_.size() || bytes_.size() - directory < countSize) return false;
    const uint64_t count = Unsigned(static_cast<size_t>(directory), static_cast<int>(countSize));
    if (count == 0) throw ImageError("damaged TIFF file (an empty directory)");
    if ((bytes_.size() - directory - countSize) / entrySize < count) return false;
    for (uint64_t i = 0; i < count; ++i) {
      const size_t entry = static_cast<size_t>(directory + countSize + i * entrySize);
      visit(Unsigned(entry, 2), Unsigned(entry + 2, 2), entry + (big ? 12 : 8), big);
    }
    return true;
  }

  uint64_t Unsigned(size_t at, int size) const {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t byte = bytes_[at + (bigEndian_ ? i : size - 1 - i)];
      value = value << 8 | byte;
    }
    return value;
  }

  std::span<const uint8_t> bytes_;
  bool bigEndian_;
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

// What each stored sample of a pixel is.
enum class Role : uint8_t { Ignored, Grey, Red, Green, Blue, Index, Black, Alpha };

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 8;
  uint16_t samples = 1;  // a pixel's, in all planes
  bool separate = false;
  bool cmyk = false;
  bool associatedAlpha = false;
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

uint32_t SampleAt(const uint8_t* row, uint64_t index, int bits) {
  if (bits == 8) return row[index];
  if (bits == 16) {
    uint16_t value;  // already in this machine's byte order
    std::memcpy(&value, row + index * 2, 2);
    return value;
  }
  return Bits(row, index * static_cast<uint64_t>(bits), bits);
}

// Puts the chunks' samples where their roles say.
class SampleSink {
 public:
  SampleSink(Image& image, const Layout& layout, bool minIsWhite, const uint16_t* colourMap[3],
             std::vector<uint8_t>& black)
      : image_(image), layout_(layout), black_(black) {
    const uint32_t top = (1u << layout.bits) - 1;
    scale_.resize(top + 1);
    for (uint32_t v = 0; v <= top; ++v) scale_[v] = static_cast<uint8_t>((v * 255 + top / 2) / top);
    if (minIsWhite) {
      grey_.resize(top + 1);
      for (uint32_t v = 0; v <= top; ++v) grey_[v] = static_cast<uint8_t>(255 - scale_[v]);
    }
    if (colourMap[0]) {
      // Maps of old writers hold 8-bit values; as libtiff does, a map with
      // none over 255 is taken to be one.
      bool eightBit = true;
      for (uint32_t i = 0; i <= top && eightBit; ++i)
        for (int c = 0; c < 3; ++c) eightBit = eightBit && colourMap[c][i] <= 255;
      map_.resize((top + 1) * 3);
      for (uint32_t i = 0; i <= top; ++i)
        for (int c = 0; c < 3; ++c)
          map_[i * 3 + c] = static_cast<uint8_t>(
              eightBit ? colourMap[c][i] : (colourMap[c][i] * 255u + 32767) / 65535);
    }
  }

  void Put(size_t pixel, int sample, uint32_t value) {
    uint8_t* rgb = &image_.rgb[pixel * 3];
    switch (layout_.roles[static_cast<size_t>(sample)]) {
      case Role::Ignored:
        break;
      case Role::Grey:
        rgb[0] = rgb[1] = rgb[2] = grey_.empty() ? scale_[value] : grey_[value];
        break;
      case Role::Red:
        rgb[0] = scale_[value];
        break;
      case Role::Green:
        rgb[1] = scale_[value];
        break;
      case Role::Blue:
        rgb[2] = scale_[value];
        break;
      case Role::Index:
        std::memcpy(rgb, &map_[value * 3], 3);
        break;
      case Role::Black:
        black_[pixel] = scale_[value];
        break;
      case Role::Alpha:
        image_.alpha[pixel] = scale_[value];
        break;
    }
  }

 private:
  Image& image_;
  const Layout& layout_;
  std::vector<uint8_t>& black_;
  std::vector<uint8_t> scale_;  // each value scaled to 8 bits, rounded
  std::vector<uint8_t> grey_;   // the same inverted, for min-is-white
  std::vector<uint8_t> map_;    // the colour map, 8-bit RGB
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

// Our own reading, strip by strip or tile by tile, each decoded by libtiff.
void ReadSamples(const Tiff& file, const Layout& layout, SampleSink& sink, Progress& progress) {
  TIFF* tiff = file.get();
  const bool tiled = TIFFIsTiled(tiff);
  uint32_t chunkWidth = layout.width;
  uint32_t chunkHeight = layout.height;
  if (tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &chunkWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &chunkHeight);
    if (chunkWidth == 0 || chunkHeight == 0)
      throw ImageError("damaged TIFF file (tiles without a size)");
  } else {
    chunkHeight =
        std::min(Field<uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP, layout.height), layout.height);
    if (chunkHeight == 0) throw ImageError("damaged TIFF file (no rows per strip)");
  }
  const int chunkSamples = layout.separate ? 1 : layout.samples;
  const uint64_t stride = (uint64_t{chunkWidth} * chunkSamples * layout.bits + 7) / 8;
  const uint64_t chunkBytes = stride * chunkHeight;
  // Tiles far larger than the picture are no real file's.
  const uint64_t pixels = uint64_t{layout.width} * layout.height;
  if (uint64_t{chunkWidth} * chunkHeight > std::max<uint64_t>(pixels * 4, uint64_t{1} << 22))
    throw ImageError("damaged TIFF file (tiles far larger than the picture)");
  // Many wide samples can make even one strip more than can be held.
  if (chunkBytes > static_cast<uint64_t>(PTRDIFF_MAX) / 2)
    throw ImageError(TooLargeMessage(layout.width, layout.height));
  std::vector<uint8_t> chunk(static_cast<size_t>(chunkBytes));

  const int planes = layout.separate ? layout.samples : 1;
  auto isRead = [&](int plane) {
    return !layout.separate || layout.roles[static_cast<size_t>(plane)] != Role::Ignored;
  };
  uint64_t planesRead = 0;
  for (int plane = 0; plane < planes; ++plane) planesRead += isRead(plane);
  uint64_t planesDone = 0;
  for (int plane = 0; plane < planes; ++plane) {
    if (!isRead(plane)) continue;
    for (uint32_t top = 0; top < layout.height; top += chunkHeight) {
      for (uint32_t left = 0; left < layout.width; left += chunkWidth) {
        const tmsize_t got =
            tiled ? TIFFReadEncodedTile(
                        tiff, TIFFComputeTile(tiff, left, top, 0, static_cast<uint16_t>(plane)),
                        chunk.data(), static_cast<tmsize_t>(chunkBytes))
                  : TIFFReadEncodedStrip(tiff,
                                         TIFFComputeStrip(tiff, top, static_cast<uint16_t>(plane)),
                                         chunk.data(), static_cast<tmsize_t>(chunkBytes));
        if (got < 0) file.Fail();
        const uint32_t rows = std::min(chunkHeight, layout.height - top);
        const uint32_t columns = std::min(chunkWidth, layout.width - left);
        // A strip at the bottom holds only the picture's rows.
        if (static_cast<uint64_t>(got) <
            stride * (rows - 1) + (uint64_t{columns} * chunkSamples * layout.bits + 7) / 8)
          throw ImageError("damaged TIFF file (a strip or tile is short)");
        for (uint32_t y = 0; y < rows; ++y) {
          const uint8_t* row = chunk.data() + y * stride;
          size_t pixel = (size_t{top} + y) * layout.width + left;
          for (uint32_t x = 0; x < columns; ++x, ++pixel)
            for (int s = 0; s < chunkSamples; ++s)
              sink.Put(pixel, layout.separate ? plane : s,
                       SampleAt(row, uint64_t{x} * chunkSamples + s, layout.bits));
        }
        progress.Done(
            planesDone * pixels + uint64_t{top} * layout.width + uint64_t{rows} * (left + columns),
            planesRead * pixels);
      }
    }
    ++planesDone;
  }
}

// Colour from ink: each channel is the share of paper its ink leaves, times
// black's.
void InkToRgb(Image& image, const std::vector<uint8_t>& black) {
  for (size_t i = 0; i < black.size(); ++i) {
    const unsigned paper = 255u - black[i];
    uint8_t* rgb = &image.rgb[i * 3];
    for (int c = 0; c < 3; ++c)
      rgb[c] = static_cast<uint8_t>(((255u - rgb[c]) * paper + 127) / 255);
  }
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

// Through libtiff's RGBA reader, which knows every colour space; its rows as
// stored, so that the orientation is turned the same way as ours.
void ReadThroughRgba(const Tiff& file, Image& image, Progress& progress) {
  TIFF* tiff = file.get();
  char message[1024] = {};
  TIFFRGBAImage reader;
  if (!TIFFRGBAImageBegin(&reader, tiff, 0, message)) {
    throw ImageError(std::string("TIFF of this kind is not supported (") + message + ")");
  }
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&reader, TIFFRGBAImageEnd);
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
// Returns false for colour spaces left to libtiff's RGBA reader.
bool PlanSamples(TIFF* tiff, uint16_t photometric, Layout& layout) {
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
  // The first extra sample is alpha, however it is marked: unspecified
  // ones are alpha in the files that have them.
  if (layout.samples > colour && extraCount > 0) {
    layout.roles[static_cast<size_t>(colour)] = Role::Alpha;
    layout.associatedAlpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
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

std::optional<HeaderSize> ProbeTiff(std::span<const uint8_t> head) {
  return HeaderReader(head).Size();
}

Image DecodeTiff(std::span<const uint8_t> bytes, const ReadOptions& options) {
  const HeaderReader header(bytes);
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

  // libjpeg turns JPEG's YCbCr into RGB itself.
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  const bool own = layout.samples <= 64 && PlanSamples(tiff, photometric, layout);
  const bool withAlpha =
      own && std::find(layout.roles.begin(), layout.roles.end(), Role::Alpha) != layout.roles.end();
  const uint64_t rawBytes =
      (uint64_t{layout.width} * layout.samples * layout.bits + 7) / 8 * layout.height;
  CheckChunks(tiff, bytes.size(), rawBytes, compression);

  Image image = AllocateImage(layout.width, layout.height, withAlpha);
  Progress progress(options.progress);
  if (own) {
    const uint16_t* colourMap[3] = {};
    if (photometric == PHOTOMETRIC_PALETTE &&
        !TIFFGetField(tiff, TIFFTAG_COLORMAP, &colourMap[0], &colourMap[1], &colourMap[2]))
      throw ImageError("damaged TIFF file (a palette picture without a colour map)");
    std::vector<uint8_t> black(layout.cmyk ? image.rgb.size() / 3 : 0);
    SampleSink sink(image, layout, photometric == PHOTOMETRIC_MINISWHITE, colourMap, black);
    ReadSamples(file, layout, sink, progress);
    if (layout.cmyk) InkToRgb(image, black);
    if (layout.associatedAlpha) Unpremultiply(image);
  } else {
    ReadThroughRgba(file, image, progress);
  }
  ReadMetadata(tiff, header, image);
  // Shown as viewers show it; what is written says top-left.
  TurnUpright(image, Field<uint16_t>(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT));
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
};

}  // namespace quvo::image::detail
