// Registration and the entry the host runs: the module's whole outer face.
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

// The names are copied before the allocation, so a failed registration returns -1 with the texts
// filled in but pluginData unset.
LONG InitilizePlugin(PluginRegistration* registration) {
  registration->pluginFlag = 0;
  strcpy(registration->entryName, "PluginEntryPoint");
  strcpy(registration->menuText, "Quvo Render Bars...");
  strcpy(registration->pluginName, "Quvo Render Bars");
  RenderBarsSettings* settings =
      static_cast<RenderBarsSettings*>(malloc(sizeof(RenderBarsSettings)));
  if (settings == NULL) {
    ShowErrorBox(registration->anchor, registration->module, STR_NOMEMORYREGISTER);
    return -1;
  }
  // No dialog, preview frame or client yet.
  settings->dialog = NULLHANDLE;
  settings->previewFrame = NULLHANDLE;
  settings->previewClient = NULLHANDLE;
  // Slider positions, not colour values: ScaleSliderColour turns 99 into 252 (99 x 2.55 = 252.45,
  // truncated).
  settings->red = 99;
  settings->green = 0;
  settings->blue = 0;
  settings->spacing = 5;
  registration->pluginData = settings;
  return 0;
}

// The last argument reaches GenericDialogProcedure as mp2 of WM_INITDLG. The dialog is modal, so
// the call returns only after WinDismissDlg.
ULONG LoadGenericDialog(EffectCall* call) {
  return WinDlgBox(HWND_DESKTOP, call->owner, GenericDialogProcedure, call->module, DLG_RENDERBARS,
                   call);
}

ULONG PluginEntryPoint(EffectCall* call) { return LoadGenericDialog(call); }
