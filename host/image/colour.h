// Colour management through LittleCMS 2: CMYK turned into sRGB through the
// file's own profile, and a grey profile's tones carried into sRGB where a
// picture cannot stay grey. Internal to the image library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quvo::image::detail {

// The ICC colour space of a profile ('RGB ', 'GRAY', 'CMYK', ...), 0 when
// too short.
uint32_t ProfileSpace(std::span<const uint8_t> icc);
inline constexpr uint32_t kRgbSpace = 0x52474220;   // 'RGB '
inline constexpr uint32_t kGreySpace = 0x47524159;  // 'GRAY'
inline constexpr uint32_t kCmykSpace = 0x434d594b;  // 'CMYK'

// Whether the bytes begin as an ICC profile does: a header of 128 bytes
// with the signature 'acsp'.
bool LooksLikeIcc(std::span<const uint8_t> icc);

// The colour space's name in messages: "CMYK", "grey", "Lab".
std::string SpaceName(uint32_t space);

// An sRGB profile (IEC 61966-2.1, as LittleCMS makes it), the same bytes
// every time: what pixels turned into sRGB are tagged with.
const std::vector<uint8_t>& SrgbProfile();

// Where Ghostscript's SWOP-based default CMYK profile is installed by
// Debian's libgs-common; read when it is there, never shipped.
inline constexpr const char* kSwopProfilePath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Turns rows of CMYK, four bytes a pixel, into sRGB: through the file's
// own CMYK profile with the rendering intent it names; without one, through
// the SWOP profile where it is installed; else by the plain formula (each
// channel the share of paper its ink leaves, times black's). `inverted`:
// the inks are stored inverted, 0 being full ink (Adobe's JPEGs).
class CmykToSrgb {
 public:
  // `swopPath` is for the tests; an empty one stands for none installed.
  CmykToSrgb(std::span<const uint8_t> profile, bool inverted,
             const char* swopPath = kSwopProfilePath);
  ~CmykToSrgb();
  CmykToSrgb(const CmykToSrgb&) = delete;
  CmykToSrgb& operator=(const CmykToSrgb&) = delete;

  void Convert(const uint8_t* cmyk, uint8_t* rgb, uint32_t width) const;
  // Whether the pixels come out sRGB, to be tagged so; not by the formula.
  bool managed() const { return transform_ != nullptr; }
  // The line telling how CMYK without a usable profile was converted, or none.
  const std::optional<std::string>& warning() const { return warning_; }

 private:
  void* transform_ = nullptr;  // a cmsHTRANSFORM
  bool inverted_;
  std::optional<std::string> warning_;
};

// Turns each pixel's four bytes of ink (`cmyk`, stored as the converter
// takes them) into the three bytes of `rgb`, some rows at a time on every
// core: through a profile, a pixel takes a while.
void ConvertRows(const CmykToSrgb& converter, const uint8_t* cmyk, uint8_t* rgb, uint32_t width,
                 uint32_t rows);

// Turns 8-bit CIELab in place into sRGB, three bytes a pixel, on every
// core: L* from 0 to 255 for 0 to 100; a* and b* signed (TIFF's CIELab)
// or offset by 128 (ICCLab), as LittleCMS's Lab profile (D50) reads them,
// with relative colorimetric intent. False where LittleCMS cannot.
bool LabToSrgb(uint8_t* pixels, size_t count, bool signedAb);

// For each grey level, the sRGB level a grey profile shows it as; none when
// the profile cannot be used. Applied to each channel alike, it keeps grey
// pixels grey and gives colour drawn over them the same tone curve.
std::optional<std::array<uint8_t, 256>> GreyLevelsInSrgb(std::span<const uint8_t> profile);

}  // namespace quvo::image::detail
