// A plug-in whose dialog's sliders are not the module's: Amount and Radius
// (labels_plugin.rc), or in another build two both labelled Amount. Its
// ~Apply delivers the picture with every pixel red = Radius, green = Amount,
// blue = 0, so the file written tells where the sliders stood.
#include "labels_plugin.h"

#include <pmwin.h>
#include <quvoplug.h>
#include <stdlib.h>
#include <string.h>

#define QUVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Positions {
  LONG radius = 0;
  LONG amount = 0;
};
Positions applied;

LONG Arm(HWND dialog, ULONG id) {
  return LONGFROMMR(WinSendMsg(WinWindowFromID(dialog, id), SLM_QUERYSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), 0));
}

MRESULT DialogProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    static_cast<EffectCall*>(PVOIDFROMMP(mp2))->DialogInitProc(dialog);
    return 0;
  }
  if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_OK) {
    applied = {Arm(dialog, LABELS_RADIUS_SLIDER), Arm(dialog, LABELS_AMOUNT_SLIDER)};
    WinDismissDlg(dialog, DID_OK);
    return 0;
  }
  return WinDefDlgProc(dialog, msg, mp1, mp2);
}

}  // namespace

QUVO_EXPORT LONG InitilizePlugin(PluginRegistration* registration) {
  registration->pluginFlag = 0;
  strcpy(registration->entryName, "PluginEntryPoint");
  strcpy(registration->menuText, "Soften...");
  strcpy(registration->pluginName, "Soften");
  return 0;
}

QUVO_EXPORT ULONG PluginEntryPoint(EffectCall* call) {
  if (WinDlgBox(HWND_DESKTOP, call->owner, DialogProc, call->module, QUVO_LABELS_DIALOG, call) !=
      DID_OK)
    return 0;
  const size_t size = static_cast<size_t>(call->width) * call->height * 3;
  auto* pixels = static_cast<BYTE*>(malloc(size > 0 ? size : 1));
  if (!pixels) return 0;
  for (size_t i = 0; i < size; i += 3) {
    pixels[i] = 0;  // blue, green, red
    pixels[i + 1] = static_cast<BYTE>(applied.amount);
    pixels[i + 2] = static_cast<BYTE>(applied.radius);
  }
  call->AdoptImageProc(pixels, call->width, call->height);
  return call->FinishProc(call->hostData);
}
