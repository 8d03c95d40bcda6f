// WebP through libwebp: lossy and lossless, with alpha; an animation's first
// frame as shown on its canvas, decoded alone into its place on the picture
// (libwebp's animation decoder would hold two canvases of its own beside
// the picture). The ICC profile, EXIF and XMP chunks are read
// with the demuxer and written back with the muxer. Written lossless unless a
// quality is given; lossless keeps the colour under transparent pixels too.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "image/codecs.h"

namespace quvo::image::detail {

namespace {

[[noreturn]] void Fail(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      throw ImageError(kTruncated);
    case VP8_STATUS_OUT_OF_MEMORY:
      throw std::bad_alloc();
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      throw ImageError("WebP with a feature this library lacks is not supported");
    case VP8_STATUS_BITSTREAM_ERROR:
      throw ImageError("damaged WebP file (bad data)");
    default:
      throw ImageError("damaged WebP file (status " + std::to_string(status) + ")");
  }
}

WebPBitstreamFeatures Features(std::span<const uint8_t> bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) Fail(status);
  return features;
}

// Colour and alpha from interleaved RGBA.
void Split(const uint8_t* rgba, Image& image) {
  const size_t pixels = image.alpha.size();
  for (size_t i = 0; i < pixels; ++i, rgba += 4) {
    std::memcpy(&image.rgb[i * 3], rgba, 3);
    image.alpha[i] = rgba[3];
  }
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
struct IncrementalDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// A still picture into `output`, through the incremental decoder for the
// progress: the bytes are given in growing pieces, read where they are, and
// the rows decoded so far tell how far it has come.
VP8StatusCode DecodeInPieces(std::span<const uint8_t> bytes, WebPDecoderConfig& config, int height,
                             Progress& progress) {
  // Given its bytes bit by bit, the decoder cannot know a file cut short
  // that holds the data of every pixel: the container's size tells it.
  const uint64_t riffSize = uint64_t{bytes[4]} | uint64_t{bytes[5]} << 8 |
                            uint64_t{bytes[6]} << 16 | uint64_t{bytes[7]} << 24;
  if (riffSize > bytes.size() - 8) return VP8_STATUS_NOT_ENOUGH_DATA;
  std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) return VP8_STATUS_OUT_OF_MEMORY;
  const size_t piece = std::max<size_t>(bytes.size() / Progress::kSteps, size_t{4} << 10);
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (size_t given = 0; status == VP8_STATUS_SUSPENDED && given < bytes.size();) {
    given = std::min(bytes.size(), given + piece);
    status = WebPIUpdate(decoder.get(), bytes.data(), given);
    int rows = 0;
    if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) && rows > 0)
      progress.Done(static_cast<uint64_t>(rows), static_cast<uint64_t>(height));
  }
  // Every byte given, and the picture still wanting more.
  return status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status;
}

// The first frame as an animation shows it: on a canvas transparent where
// the frame does not cover it (the first frame is composed on nothing, so
// it is its own pixels). Tells how many frames there are, or that the file
// is damaged after the first.
void DecodeFirstFrame(std::span<const uint8_t> bytes, bool hasAlpha, Image& image) {
  const WebPData data{bytes.data(), bytes.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&data, &state));
  if (!demux) throw ImageError("damaged WebP file (an animation that cannot be read)");
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    if (state != WEBP_DEMUX_DONE) throw ImageError(kTruncated);
    throw ImageError("damaged WebP file (an animation without frames)");
  }
  const std::unique_ptr<WebPIterator, decltype(&WebPDemuxReleaseIterator)> release(
      &frame, &WebPDemuxReleaseIterator);
  if (!frame.complete) throw ImageError(kTruncated);
  const uint64_t width = static_cast<uint64_t>(image.width);
  const auto x = static_cast<uint64_t>(frame.x_offset), y = static_cast<uint64_t>(frame.y_offset);
  const auto w = static_cast<uint64_t>(frame.width), h = static_cast<uint64_t>(frame.height);
  // The demuxer keeps every frame within the canvas.
  if (x + w > width || y + h > static_cast<uint64_t>(image.height))
    throw ImageError("damaged WebP file (a frame beyond its canvas)");
  const bool covers = w == width && h == static_cast<uint64_t>(image.height);
  const bool alpha = hasAlpha || frame.has_alpha || !covers;

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw std::bad_alloc();
  WebPDecBuffer& output = config.output;
  output.is_external_memory = 1;
  std::vector<uint8_t> rgba;
  if (frame.has_alpha) {
    rgba.resize(w * h * 4);
    output.colorspace = MODE_RGBA;
    output.u.RGBA.rgba = rgba.data();
    output.u.RGBA.stride = static_cast<int>(w * 4);
    output.u.RGBA.size = rgba.size();
  } else {
    // Straight into its place in the picture, row by row of the canvas.
    output.colorspace = MODE_RGB;
    output.u.RGBA.rgba = image.rgb.data() + (y * width + x) * 3;
    output.u.RGBA.stride = static_cast<int>(width * 3);
    output.u.RGBA.size = ((h - 1) * width + w) * 3;
  }
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&output);
  if (status != VP8_STATUS_OK) Fail(status);

  if (alpha) image.alpha.assign(image.rgb.size() / 3, 0);
  for (uint64_t row = 0; row < h; ++row) {
    const uint64_t at = (y + row) * width + x;
    if (frame.has_alpha) {
      const uint8_t* from = rgba.data() + row * w * 4;
      for (uint64_t i = 0; i < w; ++i, from += 4) {
        std::memcpy(&image.rgb[(at + i) * 3], from, 3);
        image.alpha[at + i] = from[3];
      }
    } else if (alpha) {
      std::memset(&image.alpha[at], 255, w);
    }
  }

  if (state != WEBP_DEMUX_DONE) {
    image.warnings.push_back("WebP damaged after its first frame: the rest was not read");
    return;
  }
  const uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  if (frames > 1)
    image.warnings.push_back("WebP animation of " + std::to_string(frames) +
                             " frames: the first one read");
}

void ReadMetadata(std::span<const uint8_t> bytes, Image& image) {
  const WebPData data{bytes.data(), bytes.size()};
  // An animation damaged after its first frame keeps what came before.
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&data, nullptr));
  if (!demux) {
    // The pixels were read; only an extended file has anything beside them.
    if (bytes.size() >= 16 && std::memcmp(bytes.data() + 12, "VP8X", 4) == 0)
      image.warnings.push_back("damaged WebP metadata dropped");
    return;
  }
  const auto chunk = [&](const char* fourcc) {
    std::vector<uint8_t> content;
    WebPChunkIterator iterator;
    if (WebPDemuxGetChunk(demux.get(), fourcc, 1, &iterator)) {
      content.assign(iterator.chunk.bytes, iterator.chunk.bytes + iterator.chunk.size);
      WebPDemuxReleaseChunkIterator(&iterator);
    }
    return content;
  };
  Metadata& metadata = image.metadata;
  metadata.icc = chunk("ICCP");
  metadata.exif = chunk("EXIF");
  // Some writers start the chunk as JPEG's APP1 does.
  static constexpr uint8_t kJpegPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
  if (metadata.exif.size() >= sizeof kJpegPrefix &&
      std::equal(std::begin(kJpegPrefix), std::end(kJpegPrefix), metadata.exif.begin()))
    metadata.exif.erase(metadata.exif.begin(), metadata.exif.begin() + sizeof kJpegPrefix);
  const std::vector<uint8_t> xmp = chunk("XMP ");
  metadata.xmp.assign(xmp.begin(), xmp.end());
}

struct PictureFreer {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

// libwebp's own measure of the encoding, in percent.
int OnEncoding(int percent, const WebPPicture* picture) {
  // 0 stops the encoder.
  return static_cast<Progress*>(picture->user_data)
      ->Going(static_cast<uint64_t>(std::max(percent, 0)), 100);
}

std::vector<uint8_t> Compress(const ImageView& image, std::optional<int> quality,
                              Progress& progress) {
  WebPConfig config;
  if (quality ? !WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(*quality))
              : !WebPConfigInit(&config))
    throw std::bad_alloc();
  if (quality) {
    // Sharp colour edges, as the effect's bands have, suffer least this way.
    config.use_sharp_yuv = 1;
  } else {
    config.lossless = 1;
    config.exact = 1;
  }

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw std::bad_alloc();
  picture.use_argb = 1;
  const int width = image.width(), height = image.height();
  picture.width = width;
  picture.height = height;
  std::unique_ptr<WebPPicture, PictureFreer> owned(&picture);
  bool imported;
  if (image.Translucent()) {
    std::vector<uint8_t> rgba(image.pixelCount() * 4);
    std::vector<uint8_t> turned(static_cast<size_t>(width) * 3);
    uint8_t* to = rgba.data();
    for (int y = 0; y < height; ++y) {
      const uint8_t* rgb = image.RgbRow(y, turned.data());
      const uint8_t* alpha = image.AlphaRow(y);
      for (int x = 0; x < width; ++x, to += 4) {
        std::memcpy(to, rgb + 3 * x, 3);
        to[3] = alpha[x];
      }
    }
    imported = WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
  } else if (image.bgr()) {
    // Bottom row first: libwebp steps from the top row by the stride.
    imported = WebPPictureImportBGR(&picture, image.Row(0), -width * 3);
  } else {
    imported = WebPPictureImportRGB(&picture, image.Row(0), width * 3);
  }
  if (!imported) throw std::bad_alloc();

  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  picture.progress_hook = OnEncoding;
  picture.user_data = &progress;
  const int encoded = WebPEncode(&config, &picture);
  std::vector<uint8_t> bytes(writer.mem, writer.mem + (encoded ? writer.size : 0));
  WebPMemoryWriterClear(&writer);
  if (!encoded) {
    if (progress.stopped()) throw Stopped();
    if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (picture.error_code == VP8_ENC_ERROR_BAD_DIMENSION)
      throw ImageError("the image is too large for a WebP file");
    throw ImageError("cannot write WebP (encoder error " + std::to_string(picture.error_code) +
                     ")");
  }
  return bytes;
}

}  // namespace

std::optional<HeaderSize> ProbeWebp(std::span<const uint8_t> head) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) return std::nullopt;
  if (status != VP8_STATUS_OK) Fail(status);
  return HeaderSize{static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height)};
}

Image DecodeWebp(std::span<const uint8_t> bytes, const ReadOptions& options) {
  const WebPBitstreamFeatures features = Features(bytes);
  CheckDimensions(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height),
                  options);
  // An animation's alpha is made once its first frame is known.
  Image image =
      AllocateImage(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height),
                    features.has_alpha && !features.has_animation);
  if (features.has_animation) {
    // In one call: its progress is only its end.
    DecodeFirstFrame(bytes, features.has_alpha, image);
  } else {
    std::vector<uint8_t> rgba(features.has_alpha ? image.alpha.size() * 4 : 0);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw std::bad_alloc();
    WebPDecBuffer& output = config.output;
    output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    output.is_external_memory = 1;
    output.u.RGBA.rgba = features.has_alpha ? rgba.data() : image.rgb.data();
    output.u.RGBA.stride = image.width * (features.has_alpha ? 4 : 3);
    output.u.RGBA.size = features.has_alpha ? rgba.size() : image.rgb.size();
    Progress progress(options.progress);
    const VP8StatusCode status = DecodeInPieces(bytes, config, image.height, progress);
    WebPFreeDecBuffer(&output);
    if (status != VP8_STATUS_OK) Fail(status);
    if (features.has_alpha) Split(rgba.data(), image);
  }
  ReadMetadata(bytes, image);
  return image;
}

std::vector<uint8_t> EncodeWebp(const ImageView& image, const WriteOptions& options) {
  Progress progress(options.progress);
  std::vector<uint8_t> bytes = Compress(image, options.webpQuality, progress);
  const Metadata& metadata = image.metadata();
  if (metadata.icc.empty() && metadata.exif.empty() && metadata.xmp.empty()) return bytes;

  const WebPData picture{bytes.data(), bytes.size()};
  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&picture, 0));
  if (!mux) throw std::bad_alloc();
  const auto add = [&](const char* fourcc, const void* data, size_t size) {
    if (size == 0) return;
    const WebPData chunk{static_cast<const uint8_t*>(data), size};
    if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK)
      throw ImageError(std::string("cannot write WebP (its ") + fourcc + " chunk)");
  };
  add("ICCP", metadata.icc.data(), metadata.icc.size());
  add("EXIF", metadata.exif.data(), metadata.exif.size());
  add("XMP ", metadata.xmp.data(), metadata.xmp.size());
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
    throw ImageError("cannot write WebP (its metadata)");
  std::vector<uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return file;
}

// ---- The record ----------------------------------------------------------

namespace {

bool IsWebp(std::span<const uint8_t> head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

void CheckWebpOptions(const WriteOptions& options) {
  if (options.webpQuality && (*options.webpQuality < 1 || *options.webpQuality > 100))
    throw ImageError("WebP quality " + std::to_string(*options.webpQuality) +
                     " is not between 1 and 100");
}

constexpr const char* kWebpExtensions[] = {"webp"};
constexpr FileNames kWebpNames[] = {{"WebP", kWebpExtensions, true}};
constexpr const char* kWebpMimeTypes[] = {"image/webp"};
constexpr Holds kWebpHolds{.alpha = true, .icc = true, .exif = true, .xmp = true};

}  // namespace

extern constinit const FormatRecord kWebpFormat{
    .format = Format::Webp,
    .name = "WebP",
    .readAs = nullptr,
    .names = kWebpNames,
    .mimeTypes = kWebpMimeTypes,
    .signature = IsWebp,
    .probe = ProbeWebp,
    .decode = DecodeWebp,
    .encode = EncodeWebp,
    .checkOptions = CheckWebpOptions,
    .quality = Quality::Optional,
    .reads = kWebpHolds,
    .writes = kWebpHolds,
    .largestSide = WEBP_MAX_DIMENSION,
    .mostBytesPerPixel = 16,
};

}  // namespace quvo::image::detail
