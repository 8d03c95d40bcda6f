/* The Quvo Render Bars module's own settings record and its internal
 * functions. Only the two exported entry points are seen by hosts. */
#ifndef QUVO_PLUGIN_H
#define QUVO_PLUGIN_H

#include <pmwin.h>
#include <quvoplug.h>
#include <stddef.h>

#include "dlgrenderbars.h"

/* Lives from registration until the module is unloaded; its address travels
 * in PluginRegistration.pluginData and comes back in EffectCall.pluginData.
 * The colour fields are slider positions (0 to 99), not colour values. */
typedef struct RenderBarsSettings {
  HWND dialog;        /* the settings dialog of the current run */
  HWND previewFrame;  /* preview frame made by the host */
  HWND previewClient; /* that frame's client */
  LONG red;
  LONG green;
  LONG blue;
  LONG spacing;
} RenderBarsSettings;

QUVO_CHECK_FIELD(RenderBarsSettings, dialog, 0);
QUVO_CHECK_FIELD(RenderBarsSettings, previewFrame, 4);
QUVO_CHECK_FIELD(RenderBarsSettings, previewClient, 8);
QUVO_CHECK_FIELD(RenderBarsSettings, red, 12);
QUVO_CHECK_FIELD(RenderBarsSettings, green, 16);
QUVO_CHECK_FIELD(RenderBarsSettings, blue, 20);
QUVO_CHECK_FIELD(RenderBarsSettings, spacing, 24);
static_assert(sizeof(RenderBarsSettings) == 28, "RenderBarsSettings must be 28 bytes");

#define BARS_MIN_SPACING 3

/* ---- Bar pattern ---------------------------------------------------------- */

/* The next value of the module's random generator (0 to 32767). Each thread
 * has its own sequence, starting from seed 1. */
LONG GenerateRandomNumber(void);

/* The slider's arm position, in increments. */
LONG QuerySliderTickPosition(HWND dialog, ULONG id);

/* Fills the render parameters from the dialog's sliders (or, with no dialog,
 * from the stored positions); stores the positions when `store` is non-zero. */
void GetRenderBarsStuff(BOOL store, const EffectCall* call, LONG* red, LONG* green, LONG* blue,
                        LONG* spacing);

/* A colour value (0 to 252) from a slider position (0 to 99). */
LONG ScaleSliderColour(LONG position);

/* Renders the bar pattern into a new buffer the caller frees, reporting
 * progress per row when `call` is given. Null when it cannot be allocated. */
BYTE* render_bars(const EffectCall* call, LONG width, LONG height, LONG red, LONG green, LONG blue,
                  LONG spacing);

/* The pattern as defined, pixel by pixel, in extended precision: the
 * reference every faster route must match byte for byte. */

/* (A / 360 x 3.1415926) x 2 for an angle A in whole degrees. */
long double ComputeBarAngleBase(LONG angle);
/* The distance d of (row, col) from the origin along the bands, rounded to
 * single precision. */
float ComputeBarDistance(long double base, LONG row, LONG col);
/* A pixel's three bytes (blue, green, red) from its distance. */
void ShadeBarPixel(float d, LONG red, LONG green, LONG blue, LONG spacing, BYTE pixel[3]);
/* The three bytes (blue, green, red) of the pattern at (row, col) for an
 * angle in whole degrees. */
void ComputeBarPixel(LONG row, LONG col, LONG angle, LONG red, LONG green, LONG blue, LONG spacing,
                     BYTE pixel[3]);

/* What the pattern is drawn with: the colour as values (0 to 252 from the
 * sliders), the spacing, and the angle in whole degrees. */
typedef struct BarParameters {
  LONG red;
  LONG green;
  LONG blue;
  LONG spacing;
  LONG angle;
} BarParameters;

/* A rectangle of the pattern's plane: `height` rows from `firstRow`, `width`
 * columns from `firstCol`. */
typedef struct BarRegion {
  LONG firstRow;
  LONG firstCol;
  LONG width;
  LONG height;
} BarRegion;

/* Called before each row of a region, with the row's index in the region. */
typedef void (*PFN_BEFOREROW)(LONG row, void* context);

/* The pattern over a region, packed into `out` row after row (a pixel's
 * bytes blue, green, red), calling `beforeRow` (when given) before each row's
 * pixels. Gives the reference's bytes at a small part of its cost; returns
 * how many pixels had to be computed the reference's way. Allocates nothing. */
LONG RenderBarsRegion(const BarParameters* bars, const BarRegion* region, BYTE* out,
                      PFN_BEFOREROW beforeRow, void* context);
/* The same with 128-bit vectors, which every processor of this target has,
 * and with 256-bit ones, only where QueryVectorBits gives 256. */
LONG RenderBarsRegion128(const BarParameters* bars, const BarRegion* region, BYTE* out,
                         PFN_BEFOREROW beforeRow, void* context);
LONG RenderBarsRegion256(const BarParameters* bars, const BarRegion* region, BYTE* out,
                         PFN_BEFOREROW beforeRow, void* context);
/* The widest vectors RenderBarsRegion can use here, in bits: 256 where the
 * processor and the system give AVX2 and fused multiply-adds, else 128. */
LONG QueryVectorBits(void);

/* A new, uninitialised width x height pixel buffer and its size in bytes;
 * null when the sizes are negative, the buffer would not fit in memory or
 * the heap refuses it. An empty picture still gets a buffer to free. */
BYTE* AllocatePixelBuffer(LONG width, LONG height, size_t* bytes);

/* ---- Applying the effect -------------------------------------------------- */

ULONG ApplyRenderBars(EffectCall* call);
BYTE* CreateANewFloat(const EffectCall* call, LONG width, LONG height);
BOOL IsPixelTransparant(const BYTE* pixel, const EffectCall* call);

/* ---- Live preview --------------------------------------------------------- */

MRESULT PreviewWindowProcedure(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void ApplyRenderBarsToPreview(HWND client, BYTE* row, LONG rowIndex, LONG pixelCount);
void RenderBarsThePreview(HWND client, BYTE* row, LONG rowIndex, LONG pixelCount,
                          const EffectCall* call, LONG width, LONG height);
/* Adds 1 to the pixel's byte 2 when it equals the transparent colour's
 * byte 2. */
void ScrubColor(BYTE* byte2, BYTE* byte1, BYTE* byte0, const EffectCall* call);
/* Sets the desktop's mouse pointer to a system pointer (SPTR_*). */
void LoadSystemPointer(LONG pointer);

/* ---- Settings dialog ------------------------------------------------------ */

MRESULT GenericDialogProcedure(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2);
void InitilizeGenericDialog(HWND dialog, ULONG msg, MPARAM mp1, EffectCall* call);
void FreeGenericDialogResources(EffectCall* call);

/* ---- Registration and entry ----------------------------------------------- */

/* The module's two exports, seen by hosts. */
#if defined(__GNUC__)
#define QUVO_EXPORT __attribute__((visibility("default")))
#else
#define QUVO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif
QUVO_EXPORT LONG InitilizePlugin(PluginRegistration* registration);
QUVO_EXPORT ULONG PluginEntryPoint(EffectCall* call);
#ifdef __cplusplus
}
#endif

ULONG LoadGenericDialog(EffectCall* call);

/* ---- Errors --------------------------------------------------------------- */

/* Shows the module's string `id` in a modal error box. */
void ShowErrorBox(HAB anchor, HMODULE module, ULONG id);

#endif /* QUVO_PLUGIN_H */
