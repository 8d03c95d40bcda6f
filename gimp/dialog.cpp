// The dialog in GIMP's style: the four sliders with spin buttons, the
// variation with "New angle", the colour to keep, and GIMP's drawable
// preview showing what OK applies. The preview runs quvo-host on the part
// of the box between its lower-left corner and the preview's far corner
// only, so it costs least near the lower left.
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <algorithm>
#include <cstring>

#include "bridge.h"

namespace quvo::gimp {

namespace {

constexpr int kScaleWidth = 200;
constexpr int kSpinWidth = 4;

struct Dialog {
  gint32 drawable = -1;
  Settings* settings = nullptr;
  Rect box;
  GtkWidget* preview = nullptr;
  GtkWidget* problem = nullptr;
  GtkObject* variation = nullptr;
  bool drawing = false;     // a preview's run of quvo-host under way
  bool superseded = false;  // and the settings or the view changed since
  // The last part drawn, with its settings: scrolling the preview over a
  // large layer needs no run again while it shows what that part holds.
  Settings drawnWith;
  Rect drawnPart;
  std::vector<guchar> drawnPixels;
};

// Thrown from a preview's run whose settings changed meanwhile.
struct Superseded {};

// `drawn` (the view's pixels with the effect where it covers them) blended
// with `shown` (the view's own) through the selection by GIMP's core, as
// OK's merge of the shadow buffer blends them: in a scratch image of the
// view's size and profile holding the view's pixels and its part of the
// selection. GIMP blends in linear floating point; the scratch image holds
// its pixels so, which keeps every value the merge starts from exactly as
// GIMP reads it from the drawable and the selection. (libgimpui's own
// blend of a preview through the selection mixes the 8-bit values as they
// are, far from what GIMP's core makes of them.)
void BlendThroughSelection(gint32 drawable, const Rect& view, const std::vector<guchar>& drawn,
                           std::vector<guchar>& shown) {
  const gint32 image = gimp_item_get_image(drawable);
  const gint32 scratch =
      gimp_image_new_with_precision(view.width, view.height, GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR);
  gimp_image_undo_disable(scratch);
  if (GimpColorProfile* profile = gimp_image_get_color_profile(image)) {
    gimp_image_set_color_profile(scratch, profile);
    g_object_unref(profile);
  }
  const gint32 layer =
      gimp_layer_new(scratch, "preview", view.width, view.height,
                     gimp_drawable_has_alpha(drawable) ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE, 100,
                     GIMP_LAYER_MODE_NORMAL);
  gimp_image_insert_layer(scratch, layer, 0, 0);
  const Babl* format = PixelFormat(drawable);
  const GeglRectangle whole = {0, 0, view.width, view.height};
  GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
  gegl_buffer_set(buffer, &whole, 0, format, shown.data(), GEGL_AUTO_ROWSTRIDE);
  g_object_unref(buffer);

  // The selection under the view, as it is held.
  gint offsetX = 0, offsetY = 0;
  gimp_drawable_offsets(drawable, &offsetX, &offsetY);
  const gint32 selection = gimp_image_get_selection(image);
  const Babl* maskFormat = gimp_drawable_get_format(selection);
  std::vector<guchar> mask(static_cast<size_t>(view.width) * static_cast<size_t>(view.height) *
                           static_cast<size_t>(babl_format_get_bytes_per_pixel(maskFormat)));
  buffer = gimp_drawable_get_buffer(selection);
  gegl_buffer_get(buffer,
                  GEGL_RECTANGLE(view.x + offsetX, view.y + offsetY, view.width, view.height), 1.0,
                  maskFormat, mask.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(buffer);
  const gint32 scratchSelection = gimp_image_get_selection(scratch);
  buffer = gimp_drawable_get_buffer(scratchSelection);
  gegl_buffer_set(buffer, &whole, 0, maskFormat, mask.data(), GEGL_AUTO_ROWSTRIDE);
  g_object_unref(buffer);
  gimp_drawable_update(scratchSelection, 0, 0, view.width, view.height);

  buffer = gimp_drawable_get_shadow_buffer(layer);
  gegl_buffer_set(buffer, &whole, 0, format, drawn.data(), GEGL_AUTO_ROWSTRIDE);
  g_object_unref(buffer);
  gimp_drawable_merge_shadow(layer, FALSE);
  buffer = gimp_drawable_get_buffer(layer);
  gegl_buffer_get(buffer, &whole, 1.0, format, shown.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(buffer);
  gimp_image_delete(scratch);
}

void UpdatePreview(GimpPreview* preview, Dialog* d) {
  if (d->drawing) {
    d->superseded = true;
    return;
  }
  Rect view;
  gimp_preview_get_position(preview, &view.x, &view.y);
  gimp_preview_get_size(preview, &view.width, &view.height);
  const Babl* format = PixelFormat(d->drawable);
  const size_t bpp = static_cast<size_t>(babl_format_get_bytes_per_pixel(format));
  std::vector<guchar> shown(static_cast<size_t>(view.width) * static_cast<size_t>(view.height) *
                            bpp);
  GeglBuffer* buffer = gimp_drawable_get_buffer(d->drawable);
  gegl_buffer_get(buffer, GEGL_RECTANGLE(view.x, view.y, view.width, view.height), 1.0, format,
                  shown.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(buffer);

  const Rect part = PartNeeded(d->box, view);
  gtk_label_set_text(GTK_LABEL(d->problem), "");
  if (!part.Empty()) {
    try {
      // The dialog answers while quvo-host works (a large layer's top
      // right takes a second or two); a change meanwhile starts again.
      d->drawing = true;
      d->superseded = false;
      const auto answer = [d](double) {
        while (gtk_events_pending()) gtk_main_iteration();
        if (d->superseded) throw Superseded{};
      };
      std::vector<guchar> effect;
      if (auto kept = d->drawnWith == *d->settings
                          ? PixelsOf(d->drawnPixels, d->drawnPart, part, bpp)
                          : std::nullopt) {
        effect = std::move(*kept);
      } else {
        const Settings settings = *d->settings;
        try {
          effect = EffectOn(d->drawable, settings, part, answer);
        } catch (...) {
          d->drawing = false;
          throw;
        }
        d->drawnWith = settings;
        d->drawnPart = part;
        d->drawnPixels = effect;
      }
      d->drawing = false;
      std::vector<guchar> drawn = shown;
      const Rect seen = Intersect(d->box, view);
      const size_t rowBytes = static_cast<size_t>(seen.width) * bpp;
      for (int y = seen.y; y < seen.y + seen.height; ++y) {
        const guchar* from =
            &effect[(static_cast<size_t>(y - part.y) * static_cast<size_t>(part.width) +
                     static_cast<size_t>(seen.x - part.x)) *
                    bpp];
        guchar* to = &drawn[(static_cast<size_t>(y - view.y) * static_cast<size_t>(view.width) +
                             static_cast<size_t>(seen.x - view.x)) *
                            bpp];
        std::memcpy(to, from, rowBytes);
      }
      if (gimp_selection_is_empty(gimp_item_get_image(d->drawable)))
        shown = std::move(drawn);
      else
        BlendThroughSelection(d->drawable, view, drawn, shown);
    } catch (const BridgeError& e) {
      gtk_label_set_text(GTK_LABEL(d->problem), e.what());
    } catch (const Superseded&) {
      gimp_preview_invalidate(preview);
      return;
    }
  }
  // Drawn as it is: blended already, where there is a selection.
  gimp_preview_area_draw(GIMP_PREVIEW_AREA(gimp_preview_get_area(preview)), 0, 0, view.width,
                         view.height, gimp_drawable_type(d->drawable), shown.data(),
                         view.width * static_cast<gint>(bpp));
}

void Invalidate(Dialog* d) { gimp_preview_invalidate(GIMP_PREVIEW(d->preview)); }

GtkObject* AddScale(GtkTable* table, int row, const char* label, int32_t* value, int high,
                    const char* tip, Dialog* d) {
  GtkObject* adjustment = gimp_scale_entry_new(table, 0, row, label, kScaleWidth, kSpinWidth,
                                               *value, 0, high, 1, 10, 0, TRUE, 0, 0, tip, nullptr);
  g_signal_connect(adjustment, "value-changed", G_CALLBACK(gimp_int_adjustment_update), value);
  g_signal_connect_swapped(adjustment, "value-changed", G_CALLBACK(Invalidate), d);
  return adjustment;
}

void NewAngle(GtkButton*, Dialog* d) {
  const int next = (d->settings->variation + 1) % (kMaxVariation + 1);
  gtk_adjustment_set_value(GTK_ADJUSTMENT(d->variation), next);
}

void KeepToggled(GtkToggleButton* button, Dialog* d) {
  d->settings->keepColour = gtk_toggle_button_get_active(button) ? 1 : 0;
  Invalidate(d);
}

void ColourChanged(GimpColorButton* button, Dialog* d) {
  GimpRGB colour;
  gimp_color_button_get_color(button, &colour);
  gimp_rgb_get_uchar(&colour, &d->settings->colour[0], &d->settings->colour[1],
                     &d->settings->colour[2]);
  if (d->settings->keepColour) Invalidate(d);
}

}  // namespace

bool ShowDialog(gint32 drawable, Settings& settings) {
  Dialog d;
  d.drawable = drawable;
  d.settings = &settings;
  gimp_drawable_mask_intersect(drawable, &d.box.x, &d.box.y, &d.box.width, &d.box.height);

  GtkWidget* dialog = gimp_dialog_new("Quvo Render Bars", kBinary, nullptr, GtkDialogFlags(0),
                                      gimp_standard_help_func, kProcedure, "_Cancel",
                                      GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_alternative_button_order(GTK_DIALOG(dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL,
                                          -1);
  gimp_window_set_transient(GTK_WINDOW(dialog));

  GtkWidget* box = gtk_vbox_new(FALSE, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);

  d.preview = gimp_drawable_preview_new_from_drawable_id(drawable);
  gtk_box_pack_start(GTK_BOX(box), d.preview, TRUE, TRUE, 0);
  g_signal_connect(d.preview, "invalidated", G_CALLBACK(UpdatePreview), &d);
  d.problem = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(d.problem), TRUE);
  gtk_box_pack_start(GTK_BOX(box), d.problem, FALSE, FALSE, 0);

  GtkWidget* table = gtk_table_new(6, 3, FALSE);
  gtk_table_set_col_spacings(GTK_TABLE(table), 6);
  gtk_table_set_row_spacings(GTK_TABLE(table), 4);
  gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
  AddScale(GTK_TABLE(table), 0, "_Red:", &settings.red, kMaxPosition, "How much red the bands take",
           &d);
  AddScale(GTK_TABLE(table), 1, "_Green:", &settings.green, kMaxPosition,
           "How much green the bands take", &d);
  AddScale(GTK_TABLE(table), 2, "_Blue:", &settings.blue, kMaxPosition,
           "How much blue the bands take", &d);
  AddScale(GTK_TABLE(table), 3, "_Spacing:", &settings.spacing, kMaxPosition,
           "How wide the bands are", &d);
  d.variation = AddScale(GTK_TABLE(table), 4, "_Variation:", &settings.variation, kMaxVariation,
                         "Which of the effect's angles", &d);
  GtkWidget* newAngle = gtk_button_new_with_mnemonic("_New angle");
  gtk_table_attach(GTK_TABLE(table), newAngle, 1, 3, 5, 6, GTK_FILL, GTK_FILL, 0, 0);
  g_signal_connect(newAngle, "clicked", G_CALLBACK(NewAngle), &d);

  GtkWidget* keepRow = gtk_hbox_new(FALSE, 6);
  gtk_box_pack_start(GTK_BOX(box), keepRow, FALSE, FALSE, 0);
  GtkWidget* keep = gtk_check_button_new_with_mnemonic("_Keep colour");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(keep), settings.keepColour != 0);
  gtk_box_pack_start(GTK_BOX(keepRow), keep, FALSE, FALSE, 0);
  g_signal_connect(keep, "toggled", G_CALLBACK(KeepToggled), &d);
  GimpRGB colour;
  gimp_rgb_set_uchar(&colour, settings.colour[0], settings.colour[1], settings.colour[2]);
  GtkWidget* colourButton =
      gimp_color_button_new("Colour to keep", 40, 20, &colour, GIMP_COLOR_AREA_FLAT);
  gtk_box_pack_start(GTK_BOX(keepRow), colourButton, FALSE, FALSE, 0);
  g_signal_connect(colourButton, "color-changed", G_CALLBACK(ColourChanged), &d);

  gtk_widget_show_all(dialog);
  const bool ok = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(dialog);
  return ok;
}

}  // namespace quvo::gimp
