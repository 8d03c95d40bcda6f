// EXIF orientation: read, applied to the pixels, and written back as 1; and
// a TIFF file's EXIF, taken out into a block and put back.
//
// Exiv2 reads and rewrites the TIFF-structured EXIF block, and TIFF files,
// in memory only; it never sees a file. It throws on a block it cannot read and logs what it
// skips; the log is counted here, never printed.
#include <algorithm>
#include <cstddef>
#include <exiv2/basicio.hpp>
#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/tiffimage.hpp>
#include <exiv2/xmp_exiv2.hpp>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "image/codecs.h"

namespace quvo::image::detail {

namespace {

// Errors Exiv2 logged on this thread: parts of the block it could not read
// and left out.
thread_local int exiv2Errors = 0;

void CountExiv2Error(int level, const char* message) {
  // Reading a TIFF, Exiv2 parses its XMP too; the packet is carried as
  // stored, so what it finds there is no damage to the EXIF.
  if (level >= Exiv2::LogMsg::error && !std::string_view(message).starts_with("XMP Toolkit"))
    ++exiv2Errors;
}

}  // namespace

void QuietExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
    Exiv2::LogMsg::setHandler(CountExiv2Error);
    // Once, before any thread parses a TIFF's XMP.
    Exiv2::XmpParser::initialize();
  });
}

namespace {

constexpr const char* kDamagedExif = "damaged EXIF data";

struct DecodedExif {
  Exiv2::ExifData data;
  Exiv2::ByteOrder byteOrder = Exiv2::invalidByteOrder;
  bool partsDropped = false;  // Exiv2 skipped entries it could not read
};

// Runs work that calls Exiv2: whatever it throws but a want of memory
// means the block cannot be read.
template <class Work>
auto Guarded(Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    throw ImageError(kDamagedExif);
  }
}

DecodedExif Decode(std::span<const uint8_t> exif) {
  QuietExiv2();
  DecodedExif decoded;
  exiv2Errors = 0;
  decoded.byteOrder = Guarded([&] {
    return Exiv2::ExifParser::decode(decoded.data, exif.data(), static_cast<uint32_t>(exif.size()));
  });
  // Nothing readable in a block that is there is no EXIF worth keeping.
  if (decoded.data.empty()) throw ImageError(kDamagedExif);
  decoded.partsDropped = exiv2Errors > 0;
  return decoded;
}

int OrientationOf(const Exiv2::ExifData& data) {
  return Guarded([&] {
    const auto found = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == data.end() || found->count() == 0) return 1;
    const long value = found->toLong();
    // An orientation out of range says nothing: shown as stored.
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  });
}

// Whether a datum holds or locates a smaller copy of the picture: the
// thumbnail (IFD1 and its JPEG), further images and the previews of maker
// notes. They would go on showing the picture as it was.
bool IsCopyOfPicture(const Exiv2::Exifdatum& datum) {
  const std::string group = datum.groupName();
  if (group == "Thumbnail" || group.starts_with("Image2") || group.starts_with("Image3") ||
      group.starts_with("SubImage") || group.starts_with("SubThumb") ||
      group.find("Preview") != std::string::npos)
    return true;
  const std::string tag = datum.tagName();
  return tag.find("Preview") != std::string::npos || tag.find("Thumbnail") != std::string::npos;
}

// Sets a count the block already has, in its own type where it fits.
void UpdateCount(Exiv2::ExifData& data, const char* key, int value) {
  const auto found = data.findKey(Exiv2::ExifKey(key));
  if (found == data.end()) return;
  if (found->typeId() == Exiv2::unsignedShort && value <= 0xffff)
    *found = static_cast<uint16_t>(value);
  else
    *found = static_cast<uint32_t>(value);
}

std::vector<uint8_t> Upright(DecodedExif& exif, std::span<const uint8_t> block, int width,
                             int height) {
  return Guarded([&] {
    Exiv2::ExifData& data = exif.data;
    // Entries Exiv2 could not read are left empty.
    for (auto datum = data.begin(); datum != data.end();)
      datum = IsCopyOfPicture(*datum) || datum->count() == 0 ? data.erase(datum) : std::next(datum);
    const auto orientation = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != data.end()) *orientation = static_cast<uint16_t>(1);
    UpdateCount(data, "Exif.Photo.PixelXDimension", width);
    UpdateCount(data, "Exif.Photo.PixelYDimension", height);
    Exiv2::Blob blob;
    if (exif.partsDropped) {
      // Written afresh, so that nothing of the damaged layout stays.
      Exiv2::ExifParser::encode(blob, exif.byteOrder, data);
      return blob;
    }
    // Changed in place where the layout allows, every other byte as it was.
    std::vector<uint8_t> copy(block.begin(), block.end());
    if (Exiv2::ExifParser::encode(blob, copy.data(), static_cast<uint32_t>(copy.size()),
                                  exif.byteOrder, data) == Exiv2::wmNonIntrusive)
      return copy;
    return blob;
  });
}

constexpr uint16_t kOrientationTag = 0x0112;

// Whether a datum of the first directory is the TIFF file's own: how its
// pixels are stored, or what Metadata carries beside the block.
bool IsTiffOwn(const Exiv2::Exifdatum& datum) {
  return datum.groupName() == "Image" && IsTiffOwnTag(datum.tag());
}

// Whether a datum describes a JPEG's compressed data (ComponentsConfiguration,
// CompressedBitsPerPixel), which a TIFF's EXIF may not hold.
bool IsJpegCompressionTag(const Exiv2::Exifdatum& datum) {
  return datum.groupName() == "Photo" && (datum.tag() == 0x9101 || datum.tag() == 0x9102);
}

// Whether the data say anything of the picture: more than the orientation
// (which a TIFF's pixels are turned by) and the pointers to directories.
bool SaysAnything(const Exiv2::ExifData& data) {
  return std::any_of(data.begin(), data.end(), [](const Exiv2::Exifdatum& datum) {
    const std::string key = datum.key();
    return key != "Exif.Image.Orientation" && key != "Exif.Image.ExifTag" &&
           key != "Exif.Image.GPSTag" && key != "Exif.Photo.InteroperabilityTag" &&
           !IsCopyOfPicture(datum);
  });
}

// The upright picture, width × height pixels, read from the stored one:
// its top-left pixel is stored at `origin`, and one pixel right or one row
// down there is `right` or `down` stored pixels on.
struct Walk {
  size_t width = 0;
  size_t height = 0;
  ptrdiff_t origin = 0;
  ptrdiff_t right = 1;
  ptrdiff_t down = 0;
};

template <size_t Channels>
std::vector<uint8_t> Walked(const std::vector<uint8_t>& stored, const Walk& walk) {
  std::vector<uint8_t> upright(stored.size());
  // In tiles, so that walking down the stored picture's columns stays in
  // the cache.
  constexpr size_t kTile = 64;
  for (size_t top = 0; top < walk.height; top += kTile) {
    const size_t bottom = std::min(top + kTile, walk.height);
    for (size_t left = 0; left < walk.width; left += kTile) {
      const size_t end = std::min(left + kTile, walk.width);
      for (size_t y = top; y < bottom; ++y) {
        ptrdiff_t from = walk.origin + static_cast<ptrdiff_t>(y) * walk.down +
                         static_cast<ptrdiff_t>(left) * walk.right;
        uint8_t* to = upright.data() + (y * walk.width + left) * Channels;
        for (size_t x = left; x < end; ++x, from += walk.right, to += Channels)
          std::copy_n(stored.data() + static_cast<size_t>(from) * Channels, Channels, to);
      }
    }
  }
  return upright;
}

}  // namespace

bool IsTiffOwnTag(uint16_t tag) {
  switch (tag) {
    case 0x00fe:  // NewSubfileType
    case 0x00ff:  // SubfileType
    case 0x0100:  // ImageWidth
    case 0x0101:  // ImageLength
    case 0x0102:  // BitsPerSample
    case 0x0103:  // Compression
    case 0x0106:  // PhotometricInterpretation
    case 0x0107:  // Threshholding
    case 0x0108:  // CellWidth
    case 0x0109:  // CellLength
    case 0x010a:  // FillOrder
    case 0x0111:  // StripOffsets
    case 0x0115:  // SamplesPerPixel
    case 0x0116:  // RowsPerStrip
    case 0x0117:  // StripByteCounts
    case 0x0118:  // MinSampleValue
    case 0x0119:  // MaxSampleValue
    case 0x011a:  // XResolution: Metadata::resolution
    case 0x011b:  // YResolution
    case 0x011c:  // PlanarConfiguration
    case 0x0122:  // GrayResponseUnit
    case 0x0123:  // GrayResponseCurve
    case 0x0124:  // T4Options
    case 0x0125:  // T6Options
    case 0x0128:  // ResolutionUnit
    case 0x0129:  // PageNumber
    case 0x012d:  // TransferFunction, for the stored samples' depth
    case 0x013d:  // Predictor
    case 0x0140:  // ColorMap
    case 0x0141:  // HalftoneHints
    case 0x0142:  // TileWidth
    case 0x0143:  // TileLength
    case 0x0144:  // TileOffsets
    case 0x0145:  // TileByteCounts
    case 0x014a:  // SubIFDs
    case 0x014c:  // InkSet
    case 0x014d:  // InkNames
    case 0x014e:  // NumberOfInks
    case 0x0150:  // DotRange
    case 0x0152:  // ExtraSamples
    case 0x0153:  // SampleFormat
    case 0x0154:  // SMinSampleValue
    case 0x0155:  // SMaxSampleValue
    case 0x0156:  // TransferRange
    case 0x015b:  // JPEGTables
    case 0x0200:  // JPEGProc
    case 0x0201:  // JPEGInterchangeFormat
    case 0x0202:  // JPEGInterchangeFormatLength
    case 0x0203:  // JPEGRestartInterval
    case 0x0205:  // JPEGLosslessPredictors
    case 0x0206:  // JPEGPointTransforms
    case 0x0207:  // JPEGQTables
    case 0x0208:  // JPEGDCTables
    case 0x0209:  // JPEGACTables
    case 0x0211:  // YCbCrCoefficients
    case 0x0212:  // YCbCrSubSampling
    case 0x0213:  // YCbCrPositioning
    case 0x0214:  // ReferenceBlackWhite
    case 0x02bc:  // XMLPacket: Metadata::xmp
    case 0x83bb:  // IPTCNAA: Metadata::iptc
    case 0x8649:  // ImageResources (Photoshop's, which hold a thumbnail)
    case 0x8773:  // InterColorProfile: Metadata::icc
    case 0x935c:  // ImageSourceData (Photoshop's layers)
      return true;
    default:
      return false;
  }
}

std::vector<uint8_t> ExifFromTiff(std::span<const uint8_t> tiff, int width, int height,
                                  std::vector<std::string>& warnings) {
  QuietExiv2();
  try {
    DecodedExif exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    exiv2Errors = 0;
    exif.byteOrder = Guarded([&] {
      return Exiv2::TiffParser::decode(exif.data, iptc, xmp, tiff.data(),
                                       static_cast<uint32_t>(tiff.size()));
    });
    const bool partsDropped = exiv2Errors > 0;
    Guarded([&] {
      for (auto datum = exif.data.begin(); datum != exif.data.end();)
        datum = IsTiffOwn(*datum) ? exif.data.erase(datum) : std::next(datum);
    });
    if (!Guarded([&] { return SaysAnything(exif.data); })) {
      if (partsDropped) throw ImageError(kDamagedExif);
      return {};
    }
    // Written afresh: the block is no part of the file's layout.
    exif.partsDropped = true;
    std::vector<uint8_t> block = Upright(exif, {}, width, height);
    if (partsDropped) warnings.push_back("damaged EXIF entries dropped");
    return block;
  } catch (const ImageError&) {
    warnings.push_back("damaged EXIF data dropped");
    return {};
  }
}

namespace {

// A type a classic TIFF's entry may have, byte to IFD; a damaged block's
// others (0, say) make libtiff refuse the file they are written into.
bool IsClassicTiffType(Exiv2::TypeId type) {
  return type >= Exiv2::unsignedByte && type <= Exiv2::tiffIfd;
}

}  // namespace

std::vector<uint8_t> WithTiffExif(std::vector<uint8_t> tiff, const Metadata& metadata) {
  if (metadata.exif.empty()) return tiff;
  try {
    const DecodedExif exif = Decode(metadata.exif);
    return Guarded([&] {
      Exiv2::ExifData file;
      Exiv2::IptcData iptc;
      Exiv2::XmpData xmp;
      const Exiv2::ByteOrder byteOrder = Exiv2::TiffParser::decode(
          file, iptc, xmp, tiff.data(), static_cast<uint32_t>(tiff.size()));
      bool added = false;
      for (const Exiv2::Exifdatum& datum : exif.data) {
        // The file's own tags stay as libtiff wrote them.
        if (IsTiffOwn(datum) || (datum.tag() == kOrientationTag && datum.groupName() == "Image") ||
            IsJpegCompressionTag(datum) || IsCopyOfPicture(datum) || datum.count() == 0 ||
            !IsClassicTiffType(datum.typeId()) ||
            file.findKey(Exiv2::ExifKey(datum.key())) != file.end())
          continue;
        file.add(datum);
        added = true;
      }
      if (!added) return tiff;
      // Exiv2 writes the XMP and IPTC tags from these, not from the file's.
      iptc.clear();
      if (!metadata.iptc.empty() &&
          Exiv2::IptcParser::decode(iptc, metadata.iptc.data(),
                                    static_cast<uint32_t>(metadata.iptc.size())) != 0)
        return tiff;
      xmp.clear();
      xmp.setPacket(metadata.xmp);
      xmp.usePacket(true);
      Exiv2::MemIo written;
      if (Exiv2::TiffParser::encode(written, tiff.data(), static_cast<uint32_t>(tiff.size()),
                                    byteOrder, file, iptc, xmp) == Exiv2::wmNonIntrusive)
        return tiff;  // changed in place
      std::vector<uint8_t> bytes(static_cast<size_t>(written.size()));
      written.seek(0, Exiv2::BasicIo::beg);
      if (written.read(bytes.data(), static_cast<long>(bytes.size())) !=
          static_cast<long>(bytes.size()))
        throw ImageError(kDamagedExif);
      return bytes;
    });
  } catch (const ImageError&) {
    // A block Exiv2 cannot read holds nothing a reader could show.
    return tiff;
  }
}

int ExifOrientation(std::span<const uint8_t> exif) { return OrientationOf(Decode(exif).data); }

std::vector<uint8_t> UprightExif(std::span<const uint8_t> exif, int width, int height) {
  DecodedExif decoded = Decode(exif);
  return Upright(decoded, exif, width, height);
}

namespace {

// How to walk a picture held `w` × `h` to read it upright.
Walk WalkUpright(int orientation, ptrdiff_t w, ptrdiff_t h) {
  const bool across = orientation >= 5;  // the sides change places
  Walk walk{.width = static_cast<size_t>(across ? h : w),
            .height = static_cast<size_t>(across ? w : h)};
  switch (orientation) {
    case 2:  // mirrored left to right
      walk.origin = w - 1, walk.right = -1, walk.down = w;
      break;
    case 3:  // turned half round
      walk.origin = w * h - 1, walk.right = -1, walk.down = -w;
      break;
    case 4:  // mirrored top to bottom
      walk.origin = w * (h - 1), walk.right = 1, walk.down = -w;
      break;
    case 5:  // mirrored across the diagonal from the top-left corner
      walk.origin = 0, walk.right = w, walk.down = 1;
      break;
    case 6:  // stored turned a quarter anticlockwise
      walk.origin = w * (h - 1), walk.right = -w, walk.down = 1;
      break;
    case 7:  // mirrored across the diagonal from the top-right corner
      walk.origin = w * h - 1, walk.right = -w, walk.down = -1;
      break;
    case 8:  // stored turned a quarter clockwise
      walk.origin = w - 1, walk.right = w, walk.down = -1;
      break;
  }
  return walk;
}

// The same turn for pixels held bottom row first: mirrored top to bottom
// before and after, quarter turns go the other way and the two diagonals
// change places.
int BottomUp(int orientation) {
  constexpr int kMirrored[] = {0, 1, 2, 3, 4, 7, 8, 5, 6};
  return kMirrored[orientation];
}

// The XMP packet's own copy of the orientation, as an attribute
// (tiff:Orientation="6") or an element (<tiff:Orientation>6</...>), set to 1.
void UprightXmp(std::string& xmp) {
  static const std::string kName = "tiff:Orientation";
  for (size_t at = xmp.find(kName); at != std::string::npos; at = xmp.find(kName, at + 1)) {
    size_t value = at + kName.size();
    while (value < xmp.size() &&
           (xmp[value] == ' ' || xmp[value] == '\t' || xmp[value] == '\n' || xmp[value] == '\r'))
      ++value;
    if (value >= xmp.size()) break;
    if (xmp[value] == '=') {
      ++value;
      while (value < xmp.size() && (xmp[value] == ' ' || xmp[value] == '\t')) ++value;
      if (value >= xmp.size() || (xmp[value] != '"' && xmp[value] != '\'')) continue;
      ++value;
    } else if (xmp[value] == '>') {
      ++value;
    } else {
      continue;
    }
    if (value < xmp.size() && xmp[value] >= '2' && xmp[value] <= '8' &&
        (value + 1 == xmp.size() || xmp[value + 1] < '0' || xmp[value + 1] > '9'))
      xmp[value] = '1';
  }
}

}  // namespace

void TurnUpright(Image& image, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  const ptrdiff_t w = image.width;
  const ptrdiff_t h = image.height;
  const bool bottomUp = image.layout == PixelLayout::BgrBottomUp;
  const Walk walk = WalkUpright(orientation, w, h);
  image.rgb = Walked<3>(image.rgb, bottomUp ? WalkUpright(BottomUp(orientation), w, h) : walk);
  if (!image.alpha.empty()) image.alpha = Walked<1>(image.alpha, walk);
  image.width = static_cast<int>(walk.width);
  image.height = static_cast<int>(walk.height);
  UprightXmp(image.metadata.xmp);
}

void ApplyExifOrientation(Image& image) {
  if (image.metadata.exif.empty()) return;
  try {
    DecodedExif exif = Decode(image.metadata.exif);
    const int orientation = OrientationOf(exif.data);
    const bool across = orientation >= 5;
    std::vector<uint8_t> upright =
        Upright(exif, image.metadata.exif, across ? image.height : image.width,
                across ? image.width : image.height);
    TurnUpright(image, orientation);
    image.metadata.exif = std::move(upright);
    if (exif.partsDropped) image.warnings.push_back("damaged EXIF entries dropped");
  } catch (const ImageError&) {
    image.metadata.exif.clear();
    image.warnings.push_back("damaged EXIF data dropped");
  }
}

}  // namespace quvo::image::detail
