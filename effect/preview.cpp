// The live preview: the host paints the preview client row by row through
// ApplyRenderBarsToPreview. Row 0 renders a pattern of the client's size
// from the sliders as they stand (nothing is stored); the rows hand it out
// in order and the last row frees it.
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

namespace {

// The pattern of the paint in progress, and where its next pixel is. One
// paint at a time, in the thread that owns the dialog.
BYTE* previewPattern = NULL;
const BYTE* previewCursor = NULL;

void FreePreviewPattern() {
  free(previewPattern);
  previewPattern = NULL;
  previewCursor = NULL;
}

}  // namespace

void LoadSystemPointer(LONG pointer) {
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, pointer, FALSE));
}

void ScrubColor(BYTE* byte2, BYTE* byte1, BYTE* byte0, const EffectCall* call) {
  (void)byte1;
  (void)byte0;
  if (*byte2 == call->transparent[2]) *byte2 = static_cast<BYTE>(*byte2 + 1);
}

void RenderBarsThePreview(HWND client, BYTE* row, LONG rowIndex, LONG pixelCount,
                          const EffectCall* call, LONG width, LONG height) {
  (void)client;
  if (rowIndex == 0) {
    // A paint that never reached its last row leaves its pattern behind.
    FreePreviewPattern();
    LONG red, green, blue, spacing;
    GetRenderBarsStuff(FALSE, call, &red, &green, &blue, &spacing);
    previewPattern = render_bars(NULL, width, height, red, green, blue, spacing);
    previewCursor = previewPattern;
  }
  if (previewCursor == NULL) {
    // No pattern for this paint: its rows show black.
    if (pixelCount > 0) memset(row, 0, static_cast<size_t>(pixelCount) * 3);
  } else {
    for (LONG i = 0; i < pixelCount; ++i) {
      BYTE byte0 = previewCursor[0];
      BYTE byte1 = previewCursor[1];
      BYTE byte2 = previewCursor[2];
      previewCursor += 3;
      ScrubColor(&byte2, &byte1, &byte0, call);
      row[3 * i] = byte0;
      row[3 * i + 1] = byte1;
      row[3 * i + 2] = byte2;
    }
  }
  if (rowIndex == height - 1) FreePreviewPattern();
}

void ApplyRenderBarsToPreview(HWND client, BYTE* row, LONG rowIndex, LONG pixelCount) {
  const HWND frame = WinQueryWindow(client, QW_PARENT);
  const HWND dialog = WinQueryWindow(frame, QW_OWNER);
  const EffectCall* call = static_cast<const EffectCall*>(WinQueryWindowPtr(dialog, QWL_USER));
  SWP swp;
  WinQueryWindowPos(client, &swp);
  RenderBarsThePreview(client, row, rowIndex, pixelCount, call, swp.cx, swp.cy);
}

MRESULT PreviewWindowProcedure(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EffectCall* call = static_cast<EffectCall*>(WinQueryWindowPtr(hwnd, QWL_USER));
  // Until the dialog has handed it the effect call, the client has nothing
  // to paint with.
  if (msg == WM_PAINT && call != NULL) {
    LoadSystemPointer(SPTR_WAIT);
    call->PaintPreviewProc(hwnd, call->hostData, ApplyRenderBarsToPreview);
    LoadSystemPointer(SPTR_ARROW);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
