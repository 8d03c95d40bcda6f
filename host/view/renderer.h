// The view's drawing: the pictures as shown at one zoom, kept in tiles so
// that a scroll draws anew only what comes into view, the new tiles drawn on
// the host's threads; then the tiles, the backdrop and the compare divider
// put together in the view.
#pragma once

#include <pmwin.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "compose/blend.h"
#include "view/reduced_copies.h"
#include "view/surface.h"

namespace quvo::host {

// A square of the picture as the view shows it at one zoom: blue, green,
// red, top row first.
struct DrawnTile {
  LONG width = 0;
  LONG height = 0;
  std::vector<uint8_t> pixels;  // rows of `width` pixels; room for a whole tile
  uint64_t used = 0;            // the drawing that last showed it
};

namespace view {

// What one drawing shows: the pictures at a zoom, where their corner is,
// and which of them shows in which columns of the view.
struct Scene {
  double scale = 1;
  bool fit = false;  // at Fit, shrunk pictures are drawn from a copy of that size
  // The view column and row (from the top) of the pictures' first pixel.
  LONG originX = 0, originY = 0;
  ShownPicture current, before;
  // The view's columns [from, to) and the picture shown there, from the
  // left: one, or the one before and the current one, the divider between.
  struct Span {
    ShownPicture shown;
    LONG from = 0, to = 0;
  };
  std::vector<Span> spans;
  bool Divided() const { return spans.size() > 1; }
  // Fading: the current picture over the one before, blended so, across
  // the one span; the tiles of both as shown are kept, so a new opacity or
  // mode only blends them again.
  std::optional<compose::Blending> fade;
};

class Renderer {
 public:
  // Draws `scene` into `target` (the view's size).
  void Draw(const Surface& target, const Scene& scene);
  // Lets go of the tiles kept: the next drawing draws everything anew.
  void ForgetDrawn();
  const KeptCopies& Copies() const { return copies_; }

 private:
  struct Part;
  struct Missing;
  void StartFrame(double scale);
  void PrepareCopies(std::vector<Part>& parts, const Scene& scene);
  void PlaceTiles(Part& part, const Scene& scene, LONG height, std::vector<Missing>& missing);
  void DrawMissing(const std::vector<Missing>& missing);
  void TrimKept(LONG width, LONG height);
  static void ChooseSource(Part& part, double scale, bool fit);
  static void DrawTile(const Part& part, DrawnTile& tile, LONG tx, LONG ty);
  static void ComposeRow(std::span<uint8_t> row, LONG y, std::span<const Part> parts,
                         const Scene& scene);
  void ComposeFaded(const Surface& target, const std::vector<Part>& parts, const Scene& scene);
  static void FadedRow(std::span<uint8_t> row, LONG y, const Part& current, const Part& before,
                       const Scene& scene, bool normal, uint16_t mix,
                       const std::vector<uint8_t>& table);

  KeptCopies copies_;
  // The pictures as shown at `tilesScale_`, by state and place (tile
  // column and row from the picture's corner).
  std::map<std::tuple<uint64_t, LONG, LONG>, DrawnTile> tiles_;
  double tilesScale_ = 0;
  uint64_t frame_ = 0;
  std::vector<std::vector<uint8_t>> spare_;  // tiles' memory, to use again
};

}  // namespace view
}  // namespace quvo::host
