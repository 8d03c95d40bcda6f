// The settings dialog: the sliders open on the stored settings, the host
// makes the preview inside it, ~Apply renders onto the image, ~Cancel and
// closing leave everything as it was.
#include "plugin.h"

namespace {

RenderBarsSettings* SettingsOf(const EffectCall* call) {
  return static_cast<RenderBarsSettings*>(call->pluginData);
}

// Takes the position in increments, the unit in which QuerySliderTickPosition reads it back.
void SetSlider(HWND dialog, ULONG id, LONG position) {
  WinSendDlgItemMsg(dialog, id, SLM_SETSLIDERINFO,
                    MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(position));
}

}  // namespace

void FreeGenericDialogResources(EffectCall* call) {
  WinDestroyWindow(SettingsOf(call)->previewFrame);
}

void InitilizeGenericDialog(HWND dialog, ULONG msg, MPARAM mp1, EffectCall* call) {
  (void)msg;
  (void)mp1;
  RenderBarsSettings* settings = SettingsOf(call);
  WinSetWindowPtr(dialog, QWL_USER, call);
  // From here on GetRenderBarsStuff reads the sliders instead of the stored positions, so they are
  // set before the preview is created and can paint.
  settings->dialog = dialog;
  SetSlider(dialog, ID_REDSLIDER, settings->red);
  SetSlider(dialog, ID_GREENSLIDER, settings->green);
  SetSlider(dialog, ID_BLUESLIDER, settings->blue);
  SetSlider(dialog, ID_SPACINGSLIDER, settings->spacing);
  call->DialogInitProc(dialog);
  WinSetActiveWindow(HWND_DESKTOP, dialog);
  settings->previewFrame =
      call->CreatePreviewProc(dialog, ID_PREVIEWWINDOW, PreviewWindowProcedure, call);
  settings->previewClient = WinWindowFromID(settings->previewFrame, FID_CLIENT);
  // PreviewWindowProcedure paints nothing while this pointer is null, so it is set before the
  // frame is shown.
  WinSetWindowPtr(settings->previewClient, QWL_USER, call);
  WinShowWindow(settings->previewFrame, TRUE);
}

MRESULT GenericDialogProcedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Null until WM_INITDLG has stored the pointer, which is why that case takes the call from mp2.
  EffectCall* call = static_cast<EffectCall*>(WinQueryWindowPtr(dialog, QWL_USER));
  switch (msg) {
    case WM_INITDLG:
      InitilizeGenericDialog(dialog, msg, mp1, static_cast<EffectCall*>(PVOIDFROMMP(mp2)));
      return MRFROMLONG(1);
    case WM_CLOSE:
      // Closing becomes a posted cancel command, so the preview frame is destroyed in that one
      // branch.
      WinPostMsg(dialog, WM_COMMAND, MPFROM2SHORT(ID_CANCEL, SHORT2FROMMP(mp1)), 0);
      return MRFROMLONG(1);
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case ID_APPLY:
          // Dismissing hides the dialog and ends its modal loop, but the window lives until this
          // procedure has returned to WinDlgBox, so its sliders can still be read during the
          // render.
          WinDismissDlg(dialog, 0);
          FreeGenericDialogResources(call);
          LoadSystemPointer(SPTR_WAIT);
          ApplyRenderBars(call);
          LoadSystemPointer(SPTR_ARROW);
          return MRFROMLONG(1);
        case ID_CANCEL:
          FreeGenericDialogResources(call);
          WinDismissDlg(dialog, 0);
          return MRFROMLONG(2);
        case ID_PREVIEW:
          // Sent to the client rather than the frame: its procedure has the host repaint, and row
          // 0 renders a new pattern from the sliders' current positions.
          WinPostMsg(SettingsOf(call)->previewClient, WM_PAINT, 0, 0);
          return MRFROMLONG(1);
        default:
          return 0;
      }
    default:
      return WinDefDlgProc(dialog, msg, mp1, mp2);
  }
}
