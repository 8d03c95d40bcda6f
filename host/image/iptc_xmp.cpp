// IPTC carried inside XMP, for formats that hold XMP but no IPTC of their
// own (WebP): Exiv2's own mapping of IPTC's datasets to XMP's properties
// (Dublin Core, Photoshop's and IPTC Core's schemas), where the packet does
// not already hold them.
#include <exiv2/convert.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/xmp_exiv2.hpp>
#include <new>

#include "image/codecs.h"

namespace quvo::image::detail {

std::optional<std::string> XmpWithIptc(const std::string& xmp, std::span<const uint8_t> iptc) {
  QuietExiv2();
  try {
    Exiv2::IptcData records;
    if (Exiv2::IptcParser::decode(records, iptc.data(), static_cast<uint32_t>(iptc.size())) != 0)
      return std::nullopt;
    Exiv2::XmpData mapped;
    Exiv2::copyIptcToXmp(records, mapped);
    if (mapped.empty()) return std::nullopt;  // no field has a place in XMP
    Exiv2::XmpData data;
    if (!xmp.empty() && Exiv2::XmpParser::decode(data, xmp) != 0) return std::nullopt;
    // The packet's own properties stand: where both hold a field, the XMP
    // is the newer as a rule, and nothing of it is lost.
    bool added = false;
    for (const Exiv2::Xmpdatum& datum : mapped)
      if (data.findKey(Exiv2::XmpKey(datum.key())) == data.end()) {
        data.add(datum);
        added = true;
      }
    if (!added) return xmp;  // it holds them all already
    std::string written;
    if (Exiv2::XmpParser::encode(written, data, Exiv2::XmpParser::useCompactFormat) != 0)
      return std::nullopt;
    return written;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quvo::image::detail
