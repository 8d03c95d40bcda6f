// The bar pattern: slider positions to render parameters, and the pattern
// itself, computed exactly as defined: extended precision (long double, the
// x87 format) except where a value is rounded to float or double on purpose.
// Every pixel's bytes are decided by those roundings, so none of them may be
// moved or merged.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "plugin.h"

namespace {

// The double nearest to 2.55, just below it; its product with a position is
// exact in extended precision, so truncating it gives 50 for position 20.
constexpr long double kColourScale = 0x1.4666666666666p+1;

// Not pi: the double nearest to 3.1415926.
constexpr double kAlmostPi = 3.1415926;

constexpr ULONG kRandomMultiplier = 1103515245u;
constexpr ULONG kRandomIncrement = 12345u;

// The generator's state; each thread's sequence starts from seed 1 and is
// never reseeded, so it depends only on the renders made in that thread.
thread_local ULONG randomSeed = 1;

LONG RaiseSpacing(LONG spacing) { return spacing < BARS_MIN_SPACING ? BARS_MIN_SPACING : spacing; }

}  // namespace

// (A / 360 x 3.1415926) x 2, the part of the angle shared by every pixel.
long double ComputeBarAngleBase(LONG angle) {
  return static_cast<long double>(static_cast<float>(angle)) / 360.0L *
         static_cast<long double>(kAlmostPi) * 2.0L;
}

float ComputeBarDistance(long double base, LONG row, LONG col) {
  const long double y = row;
  const long double x = col;
  const float phi = static_cast<float>(atan2l(y, x));
  const double theta = static_cast<double>(base - static_cast<long double>(phi));
  const long double c = x * cosl(theta);
  const long double s = y * sinl(theta);
  const double sum = static_cast<double>(c * c + s * s);
  return static_cast<float>(sqrtl(sum));
}

void ShadeBarPixel(float d, LONG red, LONG green, LONG blue, LONG spacing, BYTE pixel[3]) {
  const LONG period = 2 * spacing;
  const LONG t = static_cast<LONG>(d);
  const LONG m = t % period;
  float v = static_cast<float>(static_cast<long double>(m) +
                               (static_cast<long double>(d) - static_cast<long double>(t)));
  if (v > static_cast<float>(spacing)) {
    v = static_cast<float>(static_cast<long double>(period) - static_cast<long double>(v));
  }
  const long double k = static_cast<long double>(v) / static_cast<long double>(spacing);
  pixel[0] = static_cast<BYTE>(static_cast<LONG>(k * blue));
  pixel[1] = static_cast<BYTE>(static_cast<LONG>(k * green));
  pixel[2] = static_cast<BYTE>(static_cast<LONG>(k * red));
}

LONG GenerateRandomNumber(void) {
  randomSeed = randomSeed * kRandomMultiplier + kRandomIncrement;
  return static_cast<LONG>((randomSeed >> 16) & 0x7FFFu);
}

LONG QuerySliderTickPosition(HWND dialog, ULONG id) {
  return LONGFROMMR(WinSendDlgItemMsg(dialog, id, SLM_QUERYSLIDERINFO,
                                      MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), 0));
}

LONG ScaleSliderColour(LONG position) {
  return static_cast<LONG>(static_cast<long double>(position) * kColourScale);
}

void GetRenderBarsStuff(BOOL store, const EffectCall* call, LONG* red, LONG* green, LONG* blue,
                        LONG* spacing) {
  RenderBarsSettings* settings = static_cast<RenderBarsSettings*>(call->pluginData);
  LONG r, g, b, s;
  if (settings->dialog != NULLHANDLE) {
    s = RaiseSpacing(QuerySliderTickPosition(settings->dialog, ID_SPACINGSLIDER));
    r = QuerySliderTickPosition(settings->dialog, ID_REDSLIDER);
    g = QuerySliderTickPosition(settings->dialog, ID_GREENSLIDER);
    b = QuerySliderTickPosition(settings->dialog, ID_BLUESLIDER);
  } else {
    // No dialog to read: the stored positions stand in for the sliders.
    s = RaiseSpacing(settings->spacing);
    r = settings->red;
    g = settings->green;
    b = settings->blue;
  }
  if (store) {
    settings->spacing = s;
    settings->red = r;
    settings->green = g;
    settings->blue = b;
  }
  *spacing = s;
  *red = ScaleSliderColour(r);
  *green = ScaleSliderColour(g);
  *blue = ScaleSliderColour(b);
}

BYTE* AllocatePixelBuffer(LONG width, LONG height, size_t* bytes) {
  if (width < 0 || height < 0) return NULL;
  const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3u;
  if (total > static_cast<uint64_t>(PTRDIFF_MAX)) return NULL;
  *bytes = static_cast<size_t>(total);
  return static_cast<BYTE*>(malloc(total ? *bytes : 1));
}

void ComputeBarPixel(LONG row, LONG col, LONG angle, LONG red, LONG green, LONG blue, LONG spacing,
                     BYTE pixel[3]) {
  ShadeBarPixel(ComputeBarDistance(ComputeBarAngleBase(angle), row, col), red, green, blue, spacing,
                pixel);
}

namespace {

struct RowProgress {
  const EffectCall* call;
  LONG height;
  ULONG hostData;
};

// Progress before each row of a render: the row's share of the height, in
// extended precision, truncated.
void ReportRowProgress(LONG row, void* context) {
  const RowProgress* progress = static_cast<const RowProgress*>(context);
  const LONG percent = static_cast<LONG>(static_cast<long double>(row) /
                                         static_cast<long double>(progress->height) * 100.0L);
  progress->call->ProgressProc(percent, progress->hostData);
}

}  // namespace

BYTE* render_bars(const EffectCall* call, LONG width, LONG height, LONG red, LONG green, LONG blue,
                  LONG spacing) {
  const ULONG hostData = call ? call->hostData : 0;
  // Drawn before the allocation, so a render that fails still uses up its
  // angle.
  const LONG angle = GenerateRandomNumber() % 360;

  size_t bytes;
  BYTE* pattern = AllocatePixelBuffer(width, height, &bytes);
  if (!pattern) return NULL;

  RowProgress progress = {call, height, hostData};
  const BarParameters bars = {red, green, blue, spacing, angle};
  const BarRegion picture = {0, 0, width, height};
  RenderBarsRegion(&bars, &picture, pattern, call ? ReportRowProgress : NULL, &progress);
  return pattern;
}
