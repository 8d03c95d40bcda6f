// GIF through giflib: the first frame with its transparency, placed on the
// logical screen as viewers show it, the screen transparent where the frame
// does not cover it. A frame reaching past the screen is cut at its edge, as
// browsers cut it: the screen's size is the picture's, whatever a frame
// claims. The frames after the first are passed over undecoded, for the
// comments among and after them and to be counted. GIF is not written.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "image/codecs.h"

namespace quvo::image::detail {

namespace {

struct Source {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* to, int size) {
  auto* source = static_cast<Source*>(gif->UserData);
  const size_t count =
      std::min(static_cast<size_t>(std::max(size, 0)), source->bytes.size() - source->at);
  std::memcpy(to, source->bytes.data() + source->at, count);
  source->at += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// giflib's words for its error. It says the data ran out for some damage
// too (a frame's data ending before its pixels, an LZW code size past 8):
// the file is truncated only where every byte was read.
[[noreturn]] void Fail(int error, bool allRead = true) {
  if (allRead && (error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON))
    throw ImageError(kTruncated);
  if (error == D_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
  const char* text = GifErrorString(error);
  throw ImageError(std::string("damaged GIF file (") +
                   (text ? text : "error " + std::to_string(error)) + ")");
}

uint32_t Le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

// The rows of an interlaced frame come in four passes.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : source_{bytes} {
    int error = 0;
    gif_.reset(DGifOpen(&source_, ReadFromMemory, &error));
    if (!gif_) Fail(error);
  }

  [[noreturn]] void Fail(int error) const {
    detail::Fail(error, source_.at == source_.bytes.size());
  }

  Image Read(const ReadOptions& options) {
    std::optional<Image> image;
    int frames = 0;
    bool damaged = false;
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) {
        if (!image) Fail(gif_->Error);
        // A file that ends where a record would start lacks only its
        // trailer.
        damaged = source_.at < source_.bytes.size() || gif_->Error != D_GIF_ERR_READ_FAILED;
        break;
      }
      if (type == TERMINATE_RECORD_TYPE) break;
      bool read = true;
      if (type == EXTENSION_RECORD_TYPE) {
        read = ReadExtension(!image);
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        read = DGifGetImageDesc(gif_.get()) != GIF_ERROR;
        if (read && !image) {
          image = ReadFrame(options);
          frames = 1;
          continue;
        }
        read = read && SkipFrame();
        frames += read;
      }
      if (!read) {
        if (!image) Fail(gif_->Error);
        damaged = true;
        break;
      }
    }
    if (!image) throw ImageError("damaged GIF file (no picture)");
    if (damaged)
      image->warnings.push_back("GIF damaged after its first frame: the rest was not read");
    else if (frames > 1)
      image->warnings.push_back("GIF animation of " + std::to_string(frames) +
                                " frames: the first one read");
    if (outsideTable_)
      image->warnings.push_back("GIF pixels of colours its colour table lacks shown black");
    image->metadata.comments = std::move(comments_);
    return std::move(*image);
  }

 private:
  // A comment is kept; the graphic control before the first frame gives its
  // transparent index.
  bool ReadExtension(bool beforeFirstFrame) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) return false;
    std::string comment;
    bool first = true;
    while (block) {
      if (code == GRAPHICS_EXT_FUNC_CODE && first && beforeFirstFrame) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
          transparent_ = control.TransparentColor;
      }
      if (code == COMMENT_EXT_FUNC_CODE)
        comment.append(reinterpret_cast<const char*>(block + 1), block[0]);
      first = false;
      if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) return false;
    }
    if (code == COMMENT_EXT_FUNC_CODE) comments_.push_back(std::move(comment));
    return true;
  }

  bool SkipFrame() {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif_.get(), &codeSize, &block) == GIF_ERROR) return false;
    while (block)
      if (DGifGetCodeNext(gif_.get(), &block) == GIF_ERROR) return false;
    return true;
  }

  Image ReadFrame(const ReadOptions& options) {
    const GifImageDesc& frame = gif_->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
    if (!map) throw ImageError("damaged GIF file (no colour table)");
    const HeaderSize canvas{static_cast<uint64_t>(std::max(gif_->SWidth, 0)),
                            static_cast<uint64_t>(std::max(gif_->SHeight, 0))};
    CheckDimensions(canvas.width, canvas.height, options);
    // Transparent until the frame covers it.
    Image image = AllocateImage(canvas.width, canvas.height, true);
    if (frame.Width <= 0 || frame.Height <= 0) {
      if (!SkipFrame()) Fail(gif_->Error);
      return image;
    }
    // What of the frame lies on the screen.
    const uint64_t left = static_cast<uint64_t>(std::max(frame.Left, 0));
    const uint64_t top = static_cast<uint64_t>(std::max(frame.Top, 0));
    const size_t shown = left >= canvas.width
                             ? 0
                             : static_cast<size_t>(std::min(static_cast<uint64_t>(frame.Width),
                                                            canvas.width - left));
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    Progress progress(options.progress);
    uint64_t rowsRead = 0;
    for (const int row : RowOrder(frame.Height, frame.Interlace)) {
      if (DGifGetLine(gif_.get(), line.data(), frame.Width) == GIF_ERROR) Fail(gif_->Error);
      progress.Done(++rowsRead, static_cast<uint64_t>(frame.Height));
      if (top + static_cast<uint64_t>(row) >= canvas.height) continue;
      size_t pixel = static_cast<size_t>((top + static_cast<uint64_t>(row)) * canvas.width + left);
      for (size_t x = 0; x < shown; ++x, ++pixel) {
        const GifPixelType index = line[x];
        // An index past the table shows black, as in browsers.
        if (index < map->ColorCount) {
          const GifColorType& colour = map->Colors[index];
          image.rgb[pixel * 3] = colour.Red;
          image.rgb[pixel * 3 + 1] = colour.Green;
          image.rgb[pixel * 3 + 2] = colour.Blue;
        } else if (index != transparent_) {
          outsideTable_ = true;
        }
        image.alpha[pixel] = index == transparent_ ? 0 : 255;
      }
    }
    if (std::all_of(image.alpha.begin(), image.alpha.end(), [](uint8_t a) { return a == 255; }))
      image.alpha.clear();
    return image;
  }

  Source source_;
  std::unique_ptr<GifFileType, GifCloser> gif_;
  int transparent_ = NO_TRANSPARENT_COLOR;
  bool outsideTable_ = false;  // a shown pixel's colour is past the colour table
  std::vector<std::string> comments_;
};

}  // namespace

// The blocks before the first frame, walked by hand so that a file can be
// judged from its first bytes.
std::optional<HeaderSize> ProbeGif(std::span<const uint8_t> head) {
  if (head.size() < 13) return std::nullopt;
  const uint8_t flags = head[10];
  size_t at = 13 + (flags & 0x80 ? size_t{3} << ((flags & 7) + 1) : 0);
  for (;;) {
    if (at >= head.size()) return std::nullopt;
    switch (head[at]) {
      case 0x2c:  // an image descriptor
        if (head.size() < at + 10) return std::nullopt;
        // The screen is the picture; the frame is cut to it.
        return HeaderSize{Le16(head, 6), Le16(head, 8)};
      case 0x21:  // an extension: its label, then blocks up to an empty one
        at += 2;
        for (;;) {
          if (at >= head.size()) return std::nullopt;
          const size_t length = head[at++];
          if (length == 0) break;
          at += length;
        }
        break;
      case 0x3b:
        throw ImageError("damaged GIF file (no picture)");
      default:
        Fail(D_GIF_ERR_WRONG_RECORD);
    }
  }
}

Image DecodeGif(std::span<const uint8_t> bytes, const ReadOptions& options) {
  // giflib says a file cut in its header has none.
  if (!ProbeGif(bytes)) throw ImageError(kTruncated);
  return Reader(bytes).Read(options);
}

// ---- The record ----------------------------------------------------------

namespace {

bool IsGif(std::span<const uint8_t> head) {
  return head.size() >= 6 &&
         (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

constexpr const char* kGifExtensions[] = {"gif"};
constexpr FileNames kGifNames[] = {{"GIF", kGifExtensions, false}};
constexpr const char* kGifMimeTypes[] = {"image/gif"};

}  // namespace

extern constinit const FormatRecord kGifFormat{
    .format = Format::Gif,
    .name = "GIF",
    .readAs = "GIF (its first frame)",
    .names = kGifNames,
    .mimeTypes = kGifMimeTypes,
    .signature = IsGif,
    .probe = ProbeGif,
    .decode = DecodeGif,
    .encode = nullptr,
    .checkOptions = nullptr,
    .quality = Quality::None,
    .reads = {.alpha = true, .comments = true},
    .writes = {},
    .largestSide = 0,
    .mostBytesPerPixel = 4,
};

}  // namespace quvo::image::detail
