// Applying the effect: the pattern laid over a copy of the host's image,
// everywhere but on pixels of the transparent colour, and the copy handed to
// the host.
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

BOOL IsPixelTransparant(const BYTE* pixel, const EffectCall* call) {
  // The record holds red, green, blue; a pixel holds blue, green, red.
  return pixel[0] == call->transparent[2] && pixel[1] == call->transparent[1] &&
         pixel[2] == call->transparent[0];
}

BYTE* CreateANewFloat(const EffectCall* call, LONG width, LONG height) {
  size_t bytes;
  BYTE* copy = AllocatePixelBuffer(width, height, &bytes);
  if (!copy) {
    ShowErrorBox(call->anchor, call->module, STR_NOMEMORYAPPLY);
    return NULL;
  }
  if (bytes) memcpy(copy, call->pixels, bytes);  // an empty image may have no pixels at all
  return copy;
}

ULONG ApplyRenderBars(EffectCall* call) {
  LONG red, green, blue, spacing;
  GetRenderBarsStuff(TRUE, call, &red, &green, &blue, &spacing);

  const ULONG hostData = call->hostData;
  const LONG width = call->width;
  const LONG height = call->height;

  BYTE* copy = CreateANewFloat(call, width, height);
  if (!copy) return 0;

  BYTE* pattern = render_bars(call, width, height, red, green, blue, spacing);
  if (!pattern) {
    // Nothing was reported yet: the pattern is allocated before the first row.
    ShowErrorBox(call->anchor, call->module, STR_NOMEMORYAPPLY);
    free(copy);
    return 0;
  }

  call->BeforeCompositeProc();

  // The sizes passed AllocatePixelBuffer, so this product fits.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  BYTE* target = copy;
  const BYTE* source = pattern;
  // Compared against a copy of the record, which no write to the image can
  // reach, so the colour is read once rather than at every pixel.
  const EffectCall record = *call;
  for (size_t i = 0; i < count; ++i, target += 3, source += 3) {
    if (!IsPixelTransparant(target, &record)) {
      target[0] = source[0];
      target[1] = source[1];
      target[2] = source[2];
    }
  }
  free(pattern);

  call->ProgressProc(-1, hostData);
  call->AdoptImageProc(copy, width, height);
  return call->FinishProc(hostData);
}
