// Metadata left out on request: location, what identifies the camera and
// its owner, or everything but the colour profile and the resolution.
//
// EXIF, XMP and IPTC are taken apart and put together again by Exiv2, in
// memory; a block it cannot read is dropped whole, since what it would hide
// cannot be told.
#include <algorithm>
#include <array>
#include <exiv2/exif.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/tags.hpp>
#include <exiv2/xmp_exiv2.hpp>
#include <string>
#include <string_view>

#include "image/codecs.h"
#include "image/image.h"

namespace quvo::image {

namespace {

// The camera's and the lens's identity and the people named, by key.
constexpr std::array<std::string_view, 17> kCameraExif = {
    "Exif.Image.Make",
    "Exif.Image.Model",
    "Exif.Image.UniqueCameraModel",
    "Exif.Image.LocalizedCameraModel",
    "Exif.Image.CameraSerialNumber",
    "Exif.Image.Artist",
    "Exif.Image.XPAuthor",
    "Exif.Image.MakerNoteSafety",
    "Exif.Photo.MakerNote",
    "Exif.Photo.BodySerialNumber",
    "Exif.Photo.CameraOwnerName",
    "Exif.Photo.LensMake",
    "Exif.Photo.LensModel",
    "Exif.Photo.LensSerialNumber",
    "Exif.Photo.LensSpecification",
    "Exif.Image.LensInfo",
    "Exif.Image.DNGPrivateData",
};

constexpr std::array<std::string_view, 20> kCameraXmp = {
    "Xmp.tiff.Make",
    "Xmp.tiff.Model",
    "Xmp.tiff.Artist",
    "Xmp.dc.creator",
    "Xmp.aux.SerialNumber",
    "Xmp.aux.Lens",
    "Xmp.aux.LensID",
    "Xmp.aux.LensInfo",
    "Xmp.aux.LensSerialNumber",
    "Xmp.aux.OwnerName",
    "Xmp.exifEX.BodySerialNumber",
    "Xmp.exifEX.CameraOwnerName",
    "Xmp.exifEX.LensMake",
    "Xmp.exifEX.LensModel",
    "Xmp.exifEX.LensSerialNumber",
    "Xmp.exifEX.LensSpecification",
    "Xmp.exif.MakerNote",
    "Xmp.photoshop.AuthorsPosition",
    "Xmp.xmpRights.Owner",
    "Xmp.plus.ImageCreator",
};

constexpr std::array<std::string_view, 2> kCameraIptc = {"Iptc.Application2.Byline",
                                                         "Iptc.Application2.BylineTitle"};

template <size_t N>
bool Listed(const std::array<std::string_view, N>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Whether an EXIF datum is of the group: the GPS directory and its
// pointer; for the camera, the keys above and every maker's own directory.
bool ExifOf(const Exiv2::Exifdatum& datum, unsigned groups) {
  const std::string key = datum.key();
  if ((groups & kStripGps) && (datum.groupName() == "GPSInfo" || key == "Exif.Image.GPSTag"))
    return true;
  if (groups & kStripCamera) {
    if (Listed(kCameraExif, key)) return true;
    if (Exiv2::ExifTags::isMakerGroup(datum.groupName())) return true;
  }
  return false;
}

// XMP's own GPS properties (exif:GPSLatitude and the rest), and the camera's.
bool XmpOf(const std::string& key, unsigned groups) {
  if ((groups & kStripGps) && key.starts_with("Xmp.exif.GPS")) return true;
  if (groups & kStripCamera) {
    if (Listed(kCameraXmp, key)) return true;
    // A property inside one of those structures ("Xmp.dc.creator[1]").
    for (std::string_view listed : kCameraXmp)
      if (key.size() > listed.size() && key.starts_with(listed) &&
          (key[listed.size()] == '[' || key[listed.size()] == '/'))
        return true;
  }
  return false;
}

// Runs Exiv2's work: false where it fails, which leaves the block out;
// a want of memory goes on as it is.
template <class Work>
bool Tried(Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
}

// Erases the data the predicate picks; whether any went.
template <class Data, class Picked>
bool EraseWhere(Data& data, Picked picked) {
  bool changed = false;
  for (auto datum = data.begin(); datum != data.end();) {
    if (picked(*datum)) {
      datum = data.erase(datum);
      changed = true;
    } else {
      ++datum;
    }
  }
  return changed;
}

// Each block: read, the group's data erased, written again only where any
// went; empty where it cannot be read or nothing is left of it.
std::vector<uint8_t> StrippedExif(const std::vector<uint8_t>& block, unsigned groups) {
  Exiv2::ExifData data;
  Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
  if (!Tried([&] {
        order = Exiv2::ExifParser::decode(data, block.data(), static_cast<uint32_t>(block.size()));
        return true;
      }))
    return {};
  if (!EraseWhere(data, [&](const Exiv2::Exifdatum& d) { return ExifOf(d, groups); }))
    return data.empty() ? std::vector<uint8_t>{} : block;
  Exiv2::Blob blob;
  if (data.empty() || !Tried([&] {
        Exiv2::ExifParser::encode(blob, order, data);
        return true;
      }))
    return {};
  return blob;
}

std::string StrippedXmp(const std::string& packet, unsigned groups) {
  Exiv2::XmpData data;
  if (!Tried([&] { return Exiv2::XmpParser::decode(data, packet) == 0; })) return {};
  if (!EraseWhere(data, [&](const Exiv2::Xmpdatum& d) { return XmpOf(d.key(), groups); }))
    return packet;
  std::string written;
  if (data.empty() || !Tried([&] {
        return Exiv2::XmpParser::encode(written, data, Exiv2::XmpParser::useCompactFormat) == 0;
      }))
    return {};
  return written;
}

std::vector<uint8_t> StrippedIptc(const std::vector<uint8_t>& block, unsigned groups) {
  Exiv2::IptcData data;
  if (!Tried([&] {
        return Exiv2::IptcParser::decode(data, block.data(), static_cast<uint32_t>(block.size())) ==
               0;
      }))
    return {};
  if (!EraseWhere(data, [&](const Exiv2::Iptcdatum& d) {
        return (groups & kStripCamera) && Listed(kCameraIptc, d.key());
      }))
    return block;
  if (data.empty()) return {};
  const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(data);
  return std::vector<uint8_t>(encoded.pData_, encoded.pData_ + encoded.size_);
}

}  // namespace

namespace {

struct GroupName {
  std::string_view name;
  unsigned group;
};
constexpr GroupName kGroupNames[] = {
    {"gps", kStripGps},
    {"camera", kStripCamera},
    {"all", kStripAll},
};

}  // namespace

std::vector<std::string> StripGroupNames() {
  std::vector<std::string> names;
  for (const GroupName& g : kGroupNames) names.emplace_back(g.name);
  return names;
}

std::optional<unsigned> StripGroupNamed(std::string_view name) {
  for (const GroupName& g : kGroupNames)
    if (g.name == name) return g.group;
  return std::nullopt;
}

Metadata Stripped(const Metadata& metadata, unsigned groups) {
  Metadata kept = metadata;
  if (groups & kStripAll) {
    kept.exif.clear();
    kept.xmp.clear();
    kept.iptc.clear();
    kept.comments.clear();
    kept.text.clear();
    return kept;
  }
  if (!(groups & (kStripGps | kStripCamera))) return kept;
  detail::QuietExiv2();
  if (!kept.exif.empty()) kept.exif = StrippedExif(kept.exif, groups);
  if (!kept.xmp.empty()) kept.xmp = StrippedXmp(kept.xmp, groups);
  if (!kept.iptc.empty()) kept.iptc = StrippedIptc(kept.iptc, groups);
  return kept;
}

}  // namespace quvo::image
