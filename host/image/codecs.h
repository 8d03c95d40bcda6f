// The four codecs behind image.h, and the checks they share. Internal to the
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace quvo::image::detail {

// Throws the person-facing error for a header's dimensions unless
// width × height pixels are something this program may allocate: not zero,
// within options.maxPixels, and small enough that the RGB, alpha and any
// four-channel work buffer stay addressable. Call it before allocating pixel
// memory.
void CheckDimensions(uint64_t width, uint64_t height, const ReadOptions& options);

// An image of checked dimensions, its rgb (and alpha, when asked) sized once.
Image AllocateImage(uint64_t width, uint64_t height, bool withAlpha);

// "120000 × 90000 pixels is larger than this program handles"
std::string TooLargeMessage(uint64_t width, uint64_t height);

inline constexpr const char* kTruncated = "truncated";
inline constexpr const char* kNoPixels = "the image has no pixels";

// Decoders: the bytes are known to start like their format.
Image DecodePng(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodeJpeg(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodeBmp(std::span<const uint8_t> bytes, const ReadOptions& options);
Image DecodePpm(std::span<const uint8_t> bytes, const ReadOptions& options);

// Encoders: the image is known to be well formed (sizes match, not empty).
std::vector<uint8_t> EncodePng(const Image& image);
std::vector<uint8_t> EncodeJpeg(const Image& image, int quality);
std::vector<uint8_t> EncodeBmp(const Image& image);
std::vector<uint8_t> EncodePpm(const Image& image);

}  // namespace quvo::image::detail
