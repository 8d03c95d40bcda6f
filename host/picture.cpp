#include "picture.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "absent_colour.h"

namespace quvo::host {

namespace {

size_t PixelCount(const image::Image& picture) {
  return static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
}

// An empty alpha means an opaque picture. Only exactly 0 is clear: a pixel with alpha 1 goes
// through the effect like an opaque one.
bool IsClear(const image::Image& picture, size_t pixel) {
  return !picture.alpha.empty() && picture.alpha[pixel] == 0;
}

}  // namespace

// Reads the pixels as red first, top row first, without looking at `picture.layout`. In a picture
// 3 rows high, row 0 lands in buffer row 2.
HostImage ToHostImage(const image::Image& picture, Rgb transparent) {
  const size_t width = static_cast<size_t>(picture.width);
  const size_t height = static_cast<size_t>(picture.height);
  // malloc(0) may answer null; an empty picture still gets a buffer.
  PixelBuffer buffer(static_cast<BYTE*>(std::malloc(std::max<size_t>(width * height * 3, 1))));
  if (!buffer) throw std::bad_alloc();
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* from = picture.rgb.data() + y * width * 3;
    BYTE* to = buffer.get() + (height - 1 - y) * width * 3;
    for (size_t x = 0; x < width; ++x, from += 3, to += 3) {
      if (IsClear(picture, y * width + x)) {
        to[0] = transparent.blue;
        to[1] = transparent.green;
        to[2] = transparent.red;
      } else {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
    }
  }
  return HostImage(std::move(buffer), picture.width, picture.height);
}

// Width and height stay as they were, so the delivered buffer must hold a picture of the same
// size. Swapping with a temporary frees the vector's memory, which clear() would keep.
void HostImage::Adopt(PixelBuffer delivered) {
  buffer_ = std::move(delivered);
  std::vector<uint8_t>().swap(turned_);
}

void HostImage::Release() {
  buffer_.reset();
  std::vector<uint8_t>().swap(turned_);
}

HostImage TakeAsHostImage(image::Image& picture, Rgb transparent,
                          std::vector<uint8_t>& clearColours) {
  const size_t width = static_cast<size_t>(picture.width);
  const size_t height = static_cast<size_t>(picture.height);
  const bool turned = picture.layout == image::PixelLayout::BgrBottomUp;
  std::vector<uint8_t> pixels = std::move(picture.rgb);
  // A moved-from vector's content is unspecified; clearing makes it surely empty.
  picture.rgb.clear();
  picture.layout = image::PixelLayout::RgbTopDown;
  clearColours.clear();
  const size_t stride = width * 3;
  if (!picture.alpha.empty()) {
    // Channels as the pixels are held: red at byte 0 unless turned already.
    const size_t redAt = turned ? 2 : 0, blueAt = 2 - redAt;
    // Goes through alpha from the top row even when the pixels lie bottom up, because RestoreClear
    // reads the saved colours in that order. With 4 rows already turned, y = 0 looks at pixel row
    // 3.
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* a = picture.alpha.data() + y * width;
      uint8_t* row = pixels.data() + (turned ? height - 1 - y : y) * stride;
      for (size_t x = 0; x < width; ++x) {
        if (a[x] != 0) continue;
        uint8_t* p = row + x * 3;
        clearColours.insert(clearColours.end(), {p[redAt], p[1], p[blueAt]});
        p[redAt] = transparent.red;
        p[1] = transparent.green;
        p[blueAt] = transparent.blue;
      }
    }
  }
  // Row y and its mirror swap places, each pixel's red and blue swapping as
  // they go; a middle row turns where it is.
  for (size_t y = 0; !turned && y < (height + 1) / 2; ++y) {
    uint8_t* top = pixels.data() + y * stride;
    uint8_t* bottom = pixels.data() + (height - 1 - y) * stride;
    for (size_t x = 0; x < stride; x += 3) {
      // In the middle row of an odd height, top and bottom are the same pixel. The copies taken
      // here and the writes to bottom coming last still leave it blue, green, red.
      const uint8_t r = top[x], g = top[x + 1], b = top[x + 2];
      top[x] = bottom[x + 2];
      top[x + 1] = bottom[x + 1];
      top[x + 2] = bottom[x];
      bottom[x] = b;
      bottom[x + 1] = g;
      bottom[x + 2] = r;
    }
  }
  // HostImage::pixels() answers null for an empty vector, which would look like a released image.
  if (pixels.empty()) pixels.resize(1);  // an empty picture still gets a buffer
  return HostImage(std::move(pixels), picture.width, picture.height);
}

// Each clear pixel uses up the next three bytes of `clearColours`, so alpha must be unchanged
// since TakeAsHostImage. An alpha of another size leaves the image untouched.
void RestoreClear(HostImage& image, std::span<const uint8_t> alpha,
                  std::span<const uint8_t> clearColours) {
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  if (alpha.size() != width * height || !image.pixels()) return;
  const uint8_t* own = clearColours.data();
  const uint8_t* const end = own + clearColours.size();
  for (size_t y = 0; y < height && own != end; ++y) {
    BYTE* row = image.pixels() + (height - 1 - y) * width * 3;
    const uint8_t* a = alpha.data() + y * width;
    for (size_t x = 0; x < width && own != end; ++x) {
      if (a[x] != 0) continue;
      row[x * 3] = own[2];
      row[x * 3 + 1] = own[1];
      row[x * 3 + 2] = own[0];
      own += 3;
    }
  }
}

// Needs `picture.rgb` still at full size and top down, so it pairs with ToHostImage and not with
// TakeAsHostImage, which empties it.
void TakeDelivered(image::Image& picture, const BYTE* delivered) {
  const size_t width = static_cast<size_t>(picture.width);
  const size_t height = static_cast<size_t>(picture.height);
  for (size_t y = 0; y < height; ++y) {
    const BYTE* from = delivered + (height - 1 - y) * width * 3;
    uint8_t* to = picture.rgb.data() + y * width * 3;
    for (size_t x = 0; x < width; ++x, from += 3, to += 3) {
      // Kept by the mask, not by colour: a pattern pixel may well equal the
      // transparent colour.
      if (IsClear(picture, y * width + x)) continue;
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
}

std::optional<Rgb> FindAbsentColour(const image::Image& picture) {
  const bool bgr = picture.layout == image::PixelLayout::BgrBottomUp;
  // A reader gives the plug-in's layout only to pictures without alpha.
  return FindAbsentColour(picture.rgb.data(), PixelCount(picture),
                          bgr ? ChannelOrder::Bgr : ChannelOrder::Rgb,
                          picture.alpha.empty() || bgr ? nullptr : picture.alpha.data());
}

namespace {

struct Painter {
  image::Image& picture;

  // Clips to the picture, so shapes may overhang its edges.
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
    uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
  }
  void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  void Ellipse(int cx, int cy, int rx, int ry, Rgb c) {
    for (int y = cy - ry; y <= cy + ry; ++y)
      for (int x = cx - rx; x <= cx + rx; ++x) {
        const long dx = x - cx, dy = y - cy;
        // The ellipse equation multiplied out to stay in integers. Where long has 32 bits, rx * ry
        // must stay below 32768; the sun's is 1764.
        if (dx * dx * ry * ry + dy * dy * rx * rx <= long{rx} * rx * ry * ry) Set(x, y, c);
      }
  }
  // A triangle with a flat base at y = base from x0 to x1 and its apex above.
  void Roof(int apexX, int apexY, int x0, int x1, int base, Rgb c) {
    // Stopping short of base also keeps the divisor above 0. For the house, y = 213 is halfway
    // down, so the row runs from 103 to 147.
    for (int y = apexY; y < base; ++y) {
      const int left = apexX + (x0 - apexX) * (y - apexY) / (base - apexY);
      const int right = apexX + (x1 - apexX) * (y - apexY) / (base - apexY);
      for (int x = left; x <= right; ++x) Set(x, y, c);
    }
  }
};

// `t` may fall outside 0 to span, which extends the gradient; the results must still fit a byte.
// Sky red at t = 100 of 200 is (60 * 100 + 195 * 100) / 200 = 127.
Rgb Mix(Rgb a, Rgb b, int t, int span) {
  auto mix = [&](uint8_t u, uint8_t v) {
    return static_cast<uint8_t>((u * (span - t) + v * t) / span);
  };
  return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}

}  // namespace

image::Image MakeSamplePicture() {
  image::Image picture;
  picture.width = kSampleWidth;
  picture.height = kSampleHeight;
  picture.rgb.resize(static_cast<size_t>(kSampleWidth) * kSampleHeight * 3);
  Painter paint{picture};

  // Sky and rolling ground. Every colour but the sun's carries some blue, so
  // the sun's colour is found in the sun alone.
  constexpr int kHorizon = 200;
  for (int x = 0; x < kSampleWidth; ++x) {
    // The waves shift the edge by at most 22 rows, so both gradients run slightly past kHorizon.
    const int ground =
        kHorizon +
        static_cast<int>(std::lround(14 * std::sin(x / 47.0) + 8 * std::sin(x / 19.0 + 1)));
    for (int y = 0; y < kSampleHeight; ++y) {
      if (y < ground) {
        paint.Set(x, y, Mix({60, 120, 205}, {195, 222, 245}, y, kHorizon));
      } else {
        paint.Set(x, y, Mix({96, 168, 72}, {34, 92, 30}, y - kHorizon, kSampleHeight - kHorizon));
      }
    }
  }
  paint.Ellipse(365, 78, 42, 42, kSampleTransparent);
  paint.Ellipse(120, 70, 55, 16, {240, 244, 250});
  paint.Ellipse(170, 88, 40, 12, {232, 238, 248});

  // A house and a tree.
  paint.Rect(90, 230, 160, 286, {214, 190, 150});
  paint.Roof(125, 196, 80, 170, 230, {160, 52, 44});
  // Later shapes replace earlier ones, so the door and windows must follow the wall.
  paint.Rect(118, 254, 132, 286, {92, 60, 40});
  paint.Rect(138, 240, 152, 252, {250, 240, 170});
  paint.Rect(100, 240, 112, 252, {250, 240, 170});
  paint.Rect(400, 226, 411, 268, {100, 70, 40});
  // Painted after the trunk, whose top the crown covers.
  paint.Ellipse(405, 210, 26, 24, {40, 110, 45});
  return picture;
}

}  // namespace quvo::host
