// The transparent colour: one that no pixel of a picture shows, so that the
// effect can leave the pixels painted in it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "rgb.h"

namespace quvo::host {

enum class ChannelOrder { Rgb, Bgr };

// The colours tried first, in this order.
std::span<const Rgb> AbsentColourCandidates();

// The colour no pixel shows among `count` pixels of 3 bytes each in `order`;
// pixels whose byte in `clear` is 0 are not counted (`clear` null, or `count`
// bytes in the same pixel order). The first candidate that no pixel shows;
// where every candidate is present, the first colour (as red << 16 | green <<
// 8 | blue) that no pixel shows, or none when all 2^24 are there.
std::optional<Rgb> FindAbsentColour(const uint8_t* pixels, size_t count, ChannelOrder order,
                                    const uint8_t* clear);

// The lowest colour (as above) that no counted pixel shows, one bitmap look-up
// a pixel with no candidates tried: what FindAbsentColour falls back on.
std::optional<Rgb> LowestAbsentColour(const uint8_t* pixels, size_t count, ChannelOrder order,
                                      const uint8_t* clear);

}  // namespace quvo::host
