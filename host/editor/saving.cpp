/*
 * Works out what writing a picture to a given format costs it, and with which settings it is
 * written. The functions share no state and change none of their arguments: two make text for the
 * person, the other two return an altered copy. None asks, writes or warns by itself, so the
 * caller must act on what comes back.
 */
#include "editor/saving.h"

#include <vector>

#include "image/formats.h"
#include "text/listed.h"

namespace quvo::host {

std::string FlattenQuestion(image::Format format) {
  return std::string(image::FormatName(format)) +
         " files have no transparency: the transparent pixels will be flattened onto white";
}

// The result's alpha stays empty, which marks it as having none; a picture without alpha comes
// back as a plain copy.
image::Image FlattenedOntoWhite(const image::Image& picture) {
  image::Image flat;
  flat.width = picture.width;
  flat.height = picture.height;
  flat.layout = picture.layout;
  flat.metadata = picture.metadata;
  flat.jpegCoding = picture.jpegCoding;
  flat.rgb = picture.rgb;
  if (picture.alpha.empty()) return flat;
  // Alpha runs top row first in either layout; the colours do not, but
  // white is the same in every channel, so only the row matters.
  const size_t width = static_cast<size_t>(picture.width);
  const bool bottomUp = picture.layout == image::PixelLayout::BgrBottomUp;
  for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
    const uint8_t* alpha = picture.alpha.data() + y * width;
    // Rows are packed, three bytes a pixel with no padding. With height 3 and bottom-up colours,
    // alpha row 0 belongs to colour row 2.
    uint8_t* row = flat.rgb.data() + (bottomUp ? picture.height - 1 - y : y) * width * 3;
    for (size_t x = 0; x < width; ++x) {
      const unsigned a = alpha[x];
      if (a == 255) continue;
      for (size_t c = 0; c < 3; ++c) {
        uint8_t& v = row[x * 3 + c];
        // Adding 127 rounds to nearest, and the sum cannot pass 255. A value of 100 at alpha 128
        // gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255.
        v = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
      }
    }
  }
  return flat;
}

std::optional<std::string> MetadataLeftOut(const image::Metadata& m, image::Format format) {
  const image::FormatRecord* record = image::FindFormat(format);
  // A format with no record gives none, just as when nothing is lost.
  if (!record) return std::nullopt;
  const image::Holds& holds = record->writes;
  std::vector<const char*> out;
  if (!m.icc.empty() && !holds.icc) out.push_back("the ICC profile");
  if (!m.exif.empty() && !holds.exif) out.push_back("EXIF data");
  if (!m.xmp.empty() && !holds.xmp) out.push_back("XMP");
  if (!m.iptc.empty() && !holds.iptc) out.push_back("IPTC data");
  if (!m.comments.empty() && !holds.comments) out.push_back("comments");
  if (!m.text.empty() && !holds.text) out.push_back("text");
  if (m.resolution && !holds.resolution) out.push_back("the resolution");
  if ((m.srgbIntent || m.gamma || m.chromaticities) && !holds.colourChunks)
    out.push_back("the colour chunks");
  if (out.empty()) return std::nullopt;
  return std::string(record->name) + " files cannot hold " + text::Listed(out) + ": left out";
}

image::WriteOptions WritingOver(const image::WriteOptions& writing, CodingGiven given,
                                const std::optional<image::JpegCoding>& fileCoding) {
  image::WriteOptions over = writing;
  if (!fileCoding) return over;
  if (!given.quality) over.jpegQuality = fileCoding->quality;
  // A file whose subsampling is not known leaves the caller's setting in place.
  if (!given.subsampling && fileCoding->subsampling)
    over.jpegSubsampling = *fileCoding->subsampling;
  return over;
}

}  // namespace quvo::host
