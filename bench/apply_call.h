// The effect's apply as a host calls it, for the benchmarks: an effect-call
// record over a picture, with services that do nothing but take the image
// the effect delivers (and free it).
#pragma once

#include <cstdlib>
#include <cstring>

#include "plugin.h"

namespace quvo::bench {

inline void IgnoreProgress(LONG, ULONG) {}
inline ULONG Finish(ULONG) { return 0; }
inline void BeforeComposite() {}
inline void Adopt(BYTE* pixels, LONG, LONG) { std::free(pixels); }

// Over `pixels` (width × height, blue, green, red), with the transparent
// colour red 1, green 2, blue 3: some pixels keep their colour.
inline EffectCall ApplyCall(BYTE* pixels, LONG width, LONG height, RenderBarsSettings* settings) {
  EffectCall call;
  std::memset(&call, 0, sizeof call);
  call.transparent[0] = 1;
  call.transparent[1] = 2;
  call.transparent[2] = 3;
  call.pixels = pixels;
  call.width = width;
  call.height = height;
  call.ProgressProc = IgnoreProgress;
  call.FinishProc = Finish;
  call.BeforeCompositeProc = BeforeComposite;
  call.AdoptImageProc = Adopt;
  call.pluginData = settings;
  return call;
}

}  // namespace quvo::bench
