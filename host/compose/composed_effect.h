// An effect composed into a session's picture as a Composition asks: its
// mask read and checked against the picture, the box given to the effect
// with what it leaves alone in a transparent colour of its own, and its
// result put back.
#pragma once

#include <optional>

#include "compose/compose.h"
#include "session.h"

namespace quvo::host {

class ComposedEffect {
 public:
  // SessionError when the mask cannot be read, is not of the picture's
  // size, or the region or mask covers no pixel of it.
  ComposedEffect(const compose::Composition& composition, const SessionPicture& picture,
                 uint64_t maxPixels);

  // The box's pixels, those the effect is to leave alone at alpha 0, with
  // the transparent colour searched for among the others: for
  // EffectPicture::Taking.
  SessionPicture& input() { return input_; }
  const compose::Placement& placement() const { return placement_; }

  // What the effect delivered for the box, through the mask into `picture`.
  void PutBack(image::Image& picture, const HostImage& delivered) const {
    placement_.PutBack(picture, delivered.pixels(), blending_);
  }

 private:
  compose::Placement placement_;
  compose::Blending blending_;
  SessionPicture input_;
};

}  // namespace quvo::host
