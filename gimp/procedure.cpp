// The procedure in GIMP's database: its registration, its three run modes,
// and the effect put on the selection's box of the drawable through GIMP's
// shadow buffer, so that GIMP blends it through the selection in one undo
// step.
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "bridge.h"

namespace quvo::gimp {

namespace {

// The size of the parameter table, the count Query registers and the exact count Run demands of a
// non-interactive call. A new parameter changes this number, the table and Run's indexing
// together.
constexpr int kArguments = 10;

// The order is part of the contract: Run reads by position, the drawable at 2, the sliders from 3
// to 6, the variation at 7, keep-colour at 8 and the colour at 9. The casts are there because
// GimpParamDef holds non-const strings.
const GimpParamDef kParameters[kArguments] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
     const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), "
                        "RUN-WITH-LAST-VALS (2) }")},
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
    {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
    {GIMP_PDB_INT32, const_cast<gchar*>("red"),
     const_cast<gchar*>("Red slider's position (0 <= red <= 99)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("green"),
     const_cast<gchar*>("Green slider's position (0 <= green <= 99)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("blue"),
     const_cast<gchar*>("Blue slider's position (0 <= blue <= 99)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("spacing"),
     const_cast<gchar*>("Spacing slider's position (0 <= spacing <= 99)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("variation"),
     const_cast<gchar*>("Which of the effect's angles (0 <= variation <= 1000)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("keep-colour"),
     const_cast<gchar*>("Leave pixels of the colour alone (TRUE or FALSE)")},
    {GIMP_PDB_COLOR, const_cast<gchar*>("colour"), const_cast<gchar*>("The colour to leave alone")},
};

// readlink writes no terminating zero, so the string is built from the returned length. When the
// link can't be read the result is empty.
std::string PluginFile() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The name belongs to GIMP's enum registration and must not be freed, unlike the item names used
// below.
const char* BaseTypeName(GimpImageBaseType type) {
  const char* name = nullptr;
  gimp_enum_get_value(GIMP_TYPE_IMAGE_BASE_TYPE, type, nullptr, nullptr, &name, nullptr);
  return name ? name : "?";
}

// GIMP's own words, in its own translation, for a procedure given an image
// of a type it does not take.
std::string NotRgb(gint32 image) {
  gchar* name = gimp_image_get_name(image);
  // The msgid has to match GIMP's own catalogue character for character; a reworded one would
  // still print, but untranslated.
  gchar* text = g_strdup_printf(g_dgettext("gimp20",
                                           "Image '%s' (%d) is of type '%s', "
                                           "but an image of type '%s' is expected"),
                                name ? name : "", image, BaseTypeName(gimp_image_base_type(image)),
                                BaseTypeName(GIMP_RGB));
  // Copied before the glib strings are released, since the caller keeps the message longer than
  // this function runs.
  std::string message = text;
  g_free(text);
  g_free(name);
  return message;
}

// GIMP's own words for a layer group, whose pixels are its layers'.
std::string AGroup(gint32 drawable) {
  gchar* name = gimp_item_get_name(drawable);
  gchar* text = g_strdup_printf(
      g_dgettext("gimp20", "Item '%s' (%d) cannot be used because it is a group item"),
      name ? name : "", drawable);
  std::string message = text;
  g_free(text);
  g_free(name);
  return message;
}

void Query() {
  // "RGB*" admits RGB images with or without alpha. Run checks the type again, because a caller
  // can pass it a different drawable. The procedure must be installed before its menu entry can be
  // registered.
  gimp_install_procedure(
      kProcedure, "Cover the selection with soft concentric bands",
      "Draws the Quvo Render Bars effect over the bounding box of the selection in the drawable: "
      "bands of colour around the box's lower-left corner, shaded by the red, green and blue "
      "sliders, their width set by the spacing slider and their angle by the variation. A soft "
      "selection blends the bands with the picture; transparency is kept. With keep-colour, "
      "pixels of the colour given stay as they are. The effect is run by quvo-host, found through "
      "QUVO_HOST, beside the plug-in, or where it was installed.",
      "Quvo Render Bars", "Quvo Render Bars", "2027", "_Quvo Render Bars...", "RGB*", GIMP_PLUGIN,
      kArguments, 0, kParameters, nullptr);
  gimp_plugin_menu_register(kProcedure, "<Image>/Filters/Render/Pattern");
}

GimpPDBStatusType Apply(gint32 drawable, const Settings& settings, bool interactive) {
  Rect box;
  // The box is in the drawable's own coordinates, and is the whole drawable when nothing is
  // selected.
  if (!gimp_drawable_mask_intersect(drawable, &box.x, &box.y, &box.width, &box.height))
    return GIMP_PDB_SUCCESS;  // the selection misses the layer: nothing to draw
  gimp_progress_init("Quvo Render Bars");
  // EffectOn only reads the drawable, so a BridgeError thrown here leaves the picture and its undo
  // history untouched. A negative fraction means the progress is unknown and makes the bar pulse.
  const std::vector<guchar> pixels = EffectOn(drawable, settings, box, [](double fraction) {
    if (fraction < 0)
      gimp_progress_pulse();
    else
      gimp_progress_update(fraction);
  });
  // The shadow buffer covers the whole drawable, so the pixels go in at the box's offset, not at
  // 0, 0.
  GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
  gegl_buffer_set(shadow, GEGL_RECTANGLE(box.x, box.y, box.width, box.height), 0,
                  PixelFormat(drawable), pixels.data(), GEGL_AUTO_ROWSTRIDE);
  // Dropping the reference flushes the written tiles to GIMP; it has to come before the merge,
  // which would otherwise work from incomplete data.
  g_object_unref(shadow);
  gimp_progress_update(1.0);
  gimp_drawable_merge_shadow(drawable, TRUE);
  gimp_drawable_update(drawable, box.x, box.y, box.width, box.height);
  if (interactive) gimp_displays_flush();
  return GIMP_PDB_SUCCESS;
}

void Run(const gchar*, gint count, const GimpParam* params, gint* returnCount,
         GimpParam** returns) {
  // Static because GIMP reads the returned values, and the message they point to, after Run has
  // returned.
  static GimpParam values[2];
  static std::string message;
  *returns = values;
  *returnCount = 1;
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = GIMP_PDB_SUCCESS;
  // Turns the single status value into a status and a text. The text is moved into the static
  // string first, so that the pointer handed out stays valid.
  const auto fail = [&](GimpPDBStatusType status, std::string text) {
    message = std::move(text);
    values[0].data.d_status = status;
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = message.data();
    *returnCount = 2;
  };

  gegl_init(nullptr, nullptr);
  const auto mode = static_cast<GimpRunMode>(params[0].data.d_int32);
  // Interactive and last-values calls need only the first three arguments, as their settings come
  // from the stored data; a script must give all ten.
  if (count < 3 || (mode == GIMP_RUN_NONINTERACTIVE && count != kArguments))
    return fail(GIMP_PDB_CALLING_ERROR, "wrong number of arguments");
  const gint32 drawable = params[2].data.d_drawable;

  Settings settings;
  // Copies the raw bytes stored by an earlier interactive run in this GIMP session, and leaves the
  // defaults in place when there are none. Settings must therefore stay a plain structure without
  // pointers.
  gimp_get_data(kProcedure, &settings);
  if (mode == GIMP_RUN_NONINTERACTIVE) {
    settings.red = params[3].data.d_int32;
    settings.green = params[4].data.d_int32;
    settings.blue = params[5].data.d_int32;
    settings.spacing = params[6].data.d_int32;
    settings.variation = params[7].data.d_int32;
    settings.keepColour = params[8].data.d_int32;
    gimp_rgb_get_uchar(&params[9].data.d_color, &settings.colour[0], &settings.colour[1],
                       &settings.colour[2]);
  }
  // Checks stored and passed values alike, before anything is drawn or shown.
  if (const auto wrong = CheckSettings(settings)) return fail(GIMP_PDB_CALLING_ERROR, *wrong);
  if (!gimp_drawable_is_rgb(drawable))
    return fail(GIMP_PDB_CALLING_ERROR, NotRgb(params[1].data.d_image));
  if (gimp_item_is_group(drawable)) return fail(GIMP_PDB_CALLING_ERROR, AGroup(drawable));

  try {
    QuvoHost();  // told before the dialog opens, not after
    if (mode == GIMP_RUN_INTERACTIVE) {
      gimp_ui_init(kBinary, FALSE);
      // On cancel nothing is stored, so the next run starts from the previous settings.
      if (!ShowDialog(drawable, settings)) {
        values[0].data.d_status = GIMP_PDB_CANCEL;
        return;
      }
    }
    values[0].data.d_status = Apply(drawable, settings, mode != GIMP_RUN_NONINTERACTIVE);
    // Reached only if Apply did not throw, so settings that failed are not remembered. Script
    // calls and repeats leave the stored values alone.
    if (mode == GIMP_RUN_INTERACTIVE) gimp_set_data(kProcedure, &settings, sizeof settings);
  } catch (const BridgeError& e) {
    fail(GIMP_PDB_EXECUTION_ERROR, e.what());
  }
}

}  // namespace

const Babl* PixelFormat(gint32 drawable) {
  // Yields 4 bytes a pixel with alpha and 3 without, which EffectOn relies on to tell whether
  // there is alpha.
  return babl_format_with_space(gimp_drawable_has_alpha(drawable) ? "R'G'B'A u8" : "R'G'B' u8",
                                gimp_drawable_get_format(drawable));
}

std::string QuvoHost() {
  return FindQuvoHost(std::getenv("QUVO_HOST"), PluginFile(), std::getenv("PATH"));
}

std::vector<guchar> EffectOn(gint32 drawable, const Settings& settings, const Rect& part,
                             const std::function<void(double)>& tick) {
  const Babl* format = PixelFormat(drawable);
  const size_t bpp = static_cast<size_t>(babl_format_get_bytes_per_pixel(format));
  const size_t count = static_cast<size_t>(part.width) * static_cast<size_t>(part.height);
  // For a 200 x 100 part with alpha this is 20000 x 4 = 80000 bytes, while the picture sent to the
  // effect takes 20000 x 3 = 60000.
  std::vector<guchar> pixels(count * bpp);
  GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
  gegl_buffer_get(buffer, GEGL_RECTANGLE(part.x, part.y, part.width, part.height), 1.0, format,
                  pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(buffer);

  RgbPicture picture{part.width, part.height, std::vector<uint8_t>(count * 3)};
  for (size_t i = 0; i < count; ++i)
    for (size_t c = 0; c < 3; ++c) picture.pixels[i * 3 + c] = pixels[i * bpp + c];
  // The loop below indexes the result by the input's pixel count, so both must have the same size.
  // An exception from tick, as the dialog throws to abandon a run, passes through with nothing
  // written.
  const RgbPicture result = RunEffect(QuvoHost(), settings, picture, tick);
  // As quvo-host does with a picture's alpha: fully transparent pixels keep
  // their own colour, every other one takes the effect's, alpha unchanged.
  for (size_t i = 0; i < count; ++i) {
    // With alpha, pixel 2 has its colour at bytes 8 to 10 and its alpha at 11; its new colour
    // comes from bytes 6 to 8 of the result.
    if (bpp == 4 && pixels[i * bpp + 3] == 0) continue;
    for (size_t c = 0; c < 3; ++c) pixels[i * bpp + c] = result.pixels[i * 3 + c];
  }
  return pixels;
}

}  // namespace quvo::gimp

// MAIN() refers to this variable by name. GIMP calls Query to learn what the plug-in offers and
// Run for each call of the procedure; the null entries are the unused init and quit hooks.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, quvo::gimp::Query, quvo::gimp::Run};

MAIN()
