/* The contract between a host image editor and its effect plug-ins: the
 * registration record, the effect-call record and the host services it
 * carries. Both records are laid out byte for byte for 32-bit x86; every
 * field's offset is checked below. Ranges marked reserved belong to the host;
 * a plug-in neither reads nor writes them. */
#ifndef QUVOPLUG_H
#define QUVOPLUG_H

#include <pmwin.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h> /* static_assert */
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QUVO_NAME_LENGTH 100

struct EffectCall;

/* The row function a plug-in hands to PaintPreviewProc: fills pixelCount
 * pixels (3 bytes each, blue, green, red) of one row of the preview. */
typedef void (*PFN_PREVIEWROW)(HWND client, BYTE* row, LONG rowIndex, LONG pixelCount);

/* Host services. Every argument is 32 bits wide. */
typedef void (*PFN_DIALOGINIT)(HWND dialog);
typedef void (*PFN_PROGRESS)(LONG percent, ULONG hostData);
typedef ULONG (*PFN_FINISH)(ULONG hostData);
typedef void (*PFN_BEFORECOMPOSITE)(void);
typedef void (*PFN_ADOPTIMAGE)(BYTE* pixels, LONG width, LONG height);
typedef HWND (*PFN_CREATEPREVIEW)(HWND dialog, ULONG id, PFNWP windowProc, struct EffectCall* call);
typedef void (*PFN_PAINTPREVIEW)(HWND client, ULONG hostData, PFN_PREVIEWROW rowFunction);

/* Passed once to a plug-in's registration function, which fills it in. */
typedef struct PluginRegistration {
  void* pluginData;                  /* written: the plug-in's own record */
  BYTE reserved4[256];               /* host */
  char entryName[QUVO_NAME_LENGTH];  /* written: export to call to run it */
  char menuText[QUVO_NAME_LENGTH];   /* written: command text for the menu */
  char pluginName[QUVO_NAME_LENGTH]; /* written: name of the effect */
  HAB anchor;                        /* read: anchor block for strings */
  HMODULE module;                    /* read: this plug-in's module */
  BYTE pluginFlag;                   /* written: 0 */
  BYTE reserved569[3];               /* host */
} PluginRegistration;

/* Passed to every run of the effect. The plug-in never writes into it. */
typedef struct EffectCall {
  BYTE transparent[3]; /* transparent colour: red, green, blue */
  BYTE reserved3[1];   /* host */
  const BYTE* pixels;  /* width x height pixels, blue, green, red */
  LONG width;
  LONG height;
  BYTE reserved16[24]; /* host */
  PFN_DIALOGINIT DialogInitProc;
  PFN_PROGRESS ProgressProc;
  PFN_FINISH FinishProc;
  PFN_BEFORECOMPOSITE BeforeCompositeProc;
  BYTE reserved56[8]; /* host */
  PFN_ADOPTIMAGE AdoptImageProc;
  PFN_CREATEPREVIEW CreatePreviewProc;
  PFN_PAINTPREVIEW PaintPreviewProc;
  void* pluginData;    /* as stored at registration */
  BYTE reserved80[4];  /* host */
  HWND owner;          /* owner of the settings dialog */
  BYTE reserved88[4];  /* host */
  HMODULE module;      /* the plug-in's module */
  ULONG hostData;      /* handed back to the host's services */
  BYTE reserved100[4]; /* host */
  HAB anchor;          /* anchor block for strings */
} EffectCall;

/* Registration: fills in the record; 0 when registered, -1 when not. */
typedef LONG (*PFN_INITIALIZEPLUGIN)(PluginRegistration* registration);
/* Runs the effect; returns when its dialog has been dismissed. */
typedef ULONG (*PFN_PLUGINENTRY)(EffectCall* call);

#define QUVO_CHECK_FIELD(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " must be at " #offset)

QUVO_CHECK_FIELD(PluginRegistration, pluginData, 0);
QUVO_CHECK_FIELD(PluginRegistration, entryName, 260);
QUVO_CHECK_FIELD(PluginRegistration, menuText, 360);
QUVO_CHECK_FIELD(PluginRegistration, pluginName, 460);
QUVO_CHECK_FIELD(PluginRegistration, anchor, 560);
QUVO_CHECK_FIELD(PluginRegistration, module, 564);
QUVO_CHECK_FIELD(PluginRegistration, pluginFlag, 568);
static_assert(sizeof(PluginRegistration) == 572, "PluginRegistration must be 572 bytes");

QUVO_CHECK_FIELD(EffectCall, transparent, 0);
QUVO_CHECK_FIELD(EffectCall, pixels, 4);
QUVO_CHECK_FIELD(EffectCall, width, 8);
QUVO_CHECK_FIELD(EffectCall, height, 12);
QUVO_CHECK_FIELD(EffectCall, DialogInitProc, 40);
QUVO_CHECK_FIELD(EffectCall, ProgressProc, 44);
QUVO_CHECK_FIELD(EffectCall, FinishProc, 48);
QUVO_CHECK_FIELD(EffectCall, BeforeCompositeProc, 52);
QUVO_CHECK_FIELD(EffectCall, AdoptImageProc, 64);
QUVO_CHECK_FIELD(EffectCall, CreatePreviewProc, 68);
QUVO_CHECK_FIELD(EffectCall, PaintPreviewProc, 72);
QUVO_CHECK_FIELD(EffectCall, pluginData, 76);
QUVO_CHECK_FIELD(EffectCall, owner, 84);
QUVO_CHECK_FIELD(EffectCall, module, 92);
QUVO_CHECK_FIELD(EffectCall, hostData, 96);
QUVO_CHECK_FIELD(EffectCall, anchor, 104);
static_assert(sizeof(EffectCall) == 108, "EffectCall must be 108 bytes");

#ifdef __cplusplus
}
#endif

#endif /* QUVOPLUG_H */
