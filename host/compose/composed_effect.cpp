/*
 * Turns a composition and a session's picture into what an effect is to be given. The constructor
 * builds the coverage and the list of kept colours, makes the placement from both, refuses an
 * empty box, and only then cuts out the input picture and has its transparent colour searched for.
 * A mask that cannot be read or has the wrong size ends construction while the placement's
 * arguments are being built.
 */
#include "compose/composed_effect.h"

#include <new>
#include <string>

namespace quvo::host {

namespace {

std::string Named(const SessionPicture& picture) {
  return picture.file ? picture.file->string() : std::string("the sample");
}

// A region wins over a mask, whose file is then not read. No value means the whole picture at full
// coverage, which spares a map of the picture's size.
std::optional<compose::Coverage> CoverageFor(const compose::Composition& composition,
                                             const SessionPicture& picture, uint64_t maxPixels) {
  const image::Image& p = picture.picture;
  std::optional<compose::Coverage> coverage;
  if (composition.region) {
    coverage = compose::Coverage::Rectangle(p.width, p.height, *composition.region);
  } else if (composition.mask) {
    const std::filesystem::path& file = *composition.mask;
    image::Image grey;
    try {
      grey = image::ReadImage(file, {.maxPixels = maxPixels});
    } catch (const image::ImageError& e) {
      throw SessionError(file.string() + ": " + e.what());
    } catch (const std::bad_alloc&) {
      throw SessionError(file.string() + ": not enough memory to read it");
    }
    // Placement looks the coverage up by picture coordinates, so both sizes must match.
    if (grey.width != p.width || grey.height != p.height)
      throw SessionError(file.string() + ": the mask is " + SizeInPixels(grey) + ", " +
                         Named(picture) + " " + SizeInPixels(p));
    coverage = compose::Coverage::FromGrey(grey);
  } else if (!composition.invertMask && composition.feather == 0) {
    return std::nullopt;
  } else {
    // Inverted without a region or mask, this full map turns to 0 everywhere, and the constructor
    // then throws for an empty box.
    coverage.emplace(p.width, p.height, 255);
  }
  if (composition.invertMask) coverage->Invert();
  // Feathering spreads coverage past a region's edge, by up to three times the radius, so the box
  // can grow with it.
  coverage->Feather(composition.feather);
  return coverage;
}

// The colours kept: those asked for, and a transparent colour the picture
// came with rather than one searched for (the sample's sun).
std::vector<compose::KeptColour> Kept(const compose::Composition& composition,
                                      const SessionPicture& picture) {
  std::vector<compose::KeptColour> keep = composition.keep;
  if (!picture.transparentSearched) keep.push_back({picture.transparent, 0});
  return keep;
}

}  // namespace

ComposedEffect::ComposedEffect(const compose::Composition& composition,
                               const SessionPicture& picture, uint64_t maxPixels)
    : placement_(picture.picture, CoverageFor(composition, picture, maxPixels),
                 Kept(composition, picture)),
      blending_(composition.blending) {
  if (placement_.box().Empty())
    throw SessionError(Named(picture) + ": " +
                       (composition.region ? "the region"
                        : composition.mask ? "the mask"
                                           : "it") +
                       " covers no pixel of the picture (" + SizeInPixels(picture.picture) + ")");
  input_.picture = placement_.EffectInput(picture.picture);
  input_.file = picture.file;
  input_.transparentSearched = true;
  SearchTransparentAgain(input_);
}

}  // namespace quvo::host
