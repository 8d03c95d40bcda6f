#include "image/colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "threads/thread_pool.h"

namespace quvo::image::detail {

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile OpenProfile(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

std::vector<uint8_t> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The intent the profile's header names, where it has the tables for it;
// else perceptual, which every profile can do.
cmsUInt32Number IntentOf(cmsHPROFILE profile) {
  const cmsUInt32Number intent = cmsGetHeaderRenderingIntent(profile);
  if (intent <= INTENT_ABSOLUTE_COLORIMETRIC &&
      cmsIsIntentSupported(profile, intent, LCMS_USED_AS_INPUT))
    return intent;
  return INTENT_PERCEPTUAL;
}

// CMYK through the profile's own tables, in 16 bits: the tables LittleCMS
// would resample them into miss by a few levels where the inks bend. No
// cache: the rows are turned on several threads at once.
constexpr cmsUInt32Number kExact = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;

cmsHTRANSFORM ToSrgb(cmsHPROFILE from, cmsUInt32Number format, cmsUInt32Number to,
                     cmsUInt32Number flags) {
  const Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return nullptr;
  return cmsCreateTransform(from, format, srgb.get(), to, IntentOf(from), flags);
}

}  // namespace

uint32_t ProfileSpace(std::span<const uint8_t> icc) {
  if (icc.size() < 20) return 0;
  return uint32_t{icc[16]} << 24 | uint32_t{icc[17]} << 16 | uint32_t{icc[18]} << 8 | icc[19];
}

bool LooksLikeIcc(std::span<const uint8_t> icc) {
  return icc.size() >= 128 && icc[36] == 'a' && icc[37] == 'c' && icc[38] == 's' && icc[39] == 'p';
}

std::string SpaceName(uint32_t space) {
  switch (space) {
    case kRgbSpace:
      return "RGB";
    case kGreySpace:
      return "grey";
    case kCmykSpace:
      return "CMYK";
    default:
      break;
  }
  // ICC's four characters, their padding left off ('Lab ' is "Lab").
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(space >> shift & 0xff);
    if (c < 0x20 || c > 0x7e) return "unknown";
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "unknown" : name;
}

const std::vector<uint8_t>& SrgbProfile() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> made;
    const Profile srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    if (srgb && cmsSaveProfileToMem(srgb.get(), nullptr, &size) && size > 0) {
      made.resize(size);
      if (!cmsSaveProfileToMem(srgb.get(), made.data(), &size)) made.clear();
    }
    // LittleCMS stamps the moment it made the profile (the header's date
    // and time, 12 bytes at 24): one fixed date instead, so that the same
    // picture is written as the same bytes by every run and every process.
    constexpr uint8_t kMade[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2000-01-01
    if (made.size() >= 128) std::copy(std::begin(kMade), std::end(kMade), made.begin() + 24);
    return made;
  }();
  return bytes;
}

CmykToSrgb::CmykToSrgb(std::span<const uint8_t> profile, bool inverted, const char* swopPath)
    : inverted_(inverted) {
  const cmsUInt32Number format = inverted ? TYPE_CMYK_16_REV : TYPE_CMYK_16;
  std::string why = "CMYK without a colour profile";
  if (!profile.empty()) {
    const Profile own = OpenProfile(profile);
    if (own && cmsGetColorSpace(own.get()) == cmsSigCmykData) {
      transform_ = ToSrgb(own.get(), format, TYPE_RGB_16, kExact);
      if (transform_) return;
    }
    why = "CMYK with a colour profile that cannot be used";
  }
  const std::vector<uint8_t> swopBytes =
      swopPath && *swopPath ? FileBytes(swopPath) : std::vector<uint8_t>();
  const Profile swop = OpenProfile(swopBytes);
  if (swop && cmsGetColorSpace(swop.get()) == cmsSigCmykData)
    transform_ = ToSrgb(swop.get(), format, TYPE_RGB_16, kExact);
  warning_ = why + (transform_ ? ": converted to sRGB through Ghostscript's SWOP profile"
                               : ": converted by the plain formula (Ghostscript's SWOP profile, "
                                 "from libgs-common, is not installed)");
}

CmykToSrgb::~CmykToSrgb() {
  if (transform_) cmsDeleteTransform(transform_);
}

void CmykToSrgb::Convert(const uint8_t* cmyk, uint8_t* rgb, uint32_t width) const {
  if (transform_) {
    thread_local std::vector<uint16_t> wide;
    wide.resize(static_cast<size_t>(width) * 4);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint16_t>(cmyk[i] * 257);
    cmsDoTransform(transform_, wide.data(), wide.data(), width);  // 3 of the 4 a pixel come back
    for (size_t i = 0; i < size_t{width} * 3; ++i)
      rgb[i] = static_cast<uint8_t>((uint32_t{wide[i]} * 255 + 32767) / 65535);
    return;
  }
  const unsigned flip = inverted_ ? 0 : 255;
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned paper = cmyk[3] ^ flip;
    rgb[0] = static_cast<uint8_t>(((cmyk[0] ^ flip) * paper + 127) / 255);
    rgb[1] = static_cast<uint8_t>(((cmyk[1] ^ flip) * paper + 127) / 255);
    rgb[2] = static_cast<uint8_t>(((cmyk[2] ^ flip) * paper + 127) / 255);
  }
}

void ConvertRows(const CmykToSrgb& converter, const uint8_t* cmyk, uint8_t* rgb, uint32_t width,
                 uint32_t rows) {
  constexpr uint32_t kBand = 16;
  threads::Pool::Shared().ForEach((rows + kBand - 1) / kBand, [&](size_t band) {
    const size_t first = band * kBand;
    const size_t count = std::min<size_t>(kBand, rows - first);
    converter.Convert(cmyk + first * width * 4, rgb + first * width * 3,
                      static_cast<uint32_t>(count * width));
  });
}

bool LabToSrgb(uint8_t* pixels, size_t count, bool signedAb) {
  const Profile lab(cmsCreateLab4Profile(nullptr));
  if (!lab) return false;
  const cmsHTRANSFORM transform = [&] {
    const Profile srgb(cmsCreate_sRGBProfile());
    return srgb ? cmsCreateTransform(lab.get(), TYPE_Lab_16, srgb.get(), TYPE_RGB_16,
                                     INTENT_RELATIVE_COLORIMETRIC, kExact)
                : nullptr;
  }();
  if (!transform) return false;
  constexpr size_t kBand = 4096;
  const uint8_t flip = signedAb ? 0x80 : 0;
  threads::Pool::Shared().ForEach((count + kBand - 1) / kBand, [&](size_t band) {
    const size_t first = band * kBand;
    const size_t n = std::min(kBand, count - first);
    uint8_t* at = pixels + first * 3;
    // LittleCMS's 16-bit Lab, as ICC v4 encodes it: 257 a step of the
    // 8-bit encoding, a* and b* offset by 128 steps.
    std::vector<uint16_t> wide(n * 3);
    for (size_t i = 0; i < n; ++i) {
      wide[3 * i] = static_cast<uint16_t>(at[3 * i] * 257);
      wide[3 * i + 1] = static_cast<uint16_t>((at[3 * i + 1] ^ flip) * 257);
      wide[3 * i + 2] = static_cast<uint16_t>((at[3 * i + 2] ^ flip) * 257);
    }
    cmsDoTransform(transform, wide.data(), wide.data(), static_cast<cmsUInt32Number>(n));
    for (size_t i = 0; i < n * 3; ++i)
      at[i] = static_cast<uint8_t>((uint32_t{wide[i]} * 255 + 32767) / 65535);
  });
  cmsDeleteTransform(transform);
  return true;
}

std::optional<std::array<uint8_t, 256>> GreyLevelsInSrgb(std::span<const uint8_t> profile) {
  const Profile grey = OpenProfile(profile);
  if (!grey || cmsGetColorSpace(grey.get()) != cmsSigGrayData) return std::nullopt;
  // In 16 bits, through the profile's own curve: near black, where sRGB
  // is steep, LittleCMS's 8-bit shortcuts miss by several levels.
  const cmsHTRANSFORM transform = ToSrgb(grey.get(), TYPE_GRAY_16, TYPE_RGB_16, kExact);
  if (!transform) return std::nullopt;
  std::array<uint16_t, 256> ramp{};
  std::array<uint16_t, 256 * 3> shown{};
  for (size_t v = 0; v < 256; ++v) ramp[v] = static_cast<uint16_t>(v * 257);
  cmsDoTransform(transform, ramp.data(), shown.data(), 256);
  cmsDeleteTransform(transform);
  // A neutral comes out with its channels within a level of each other:
  // green, the middle one, stands for them.
  std::array<uint8_t, 256> levels{};
  for (size_t v = 0; v < 256; ++v)
    levels[v] = static_cast<uint8_t>((uint32_t{shown[3 * v + 1]} * 255 + 32767) / 65535);
  return levels;
}

}  // namespace quvo::image::detail
