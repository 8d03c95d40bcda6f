// The program's icon, drawn at the build around a run of quvo-host itself:
// a rounded square, which `quvo-host apply` covers with the effect's bands,
// then that picture shrunk to each size the icon theme has, so that every
// size shows the same bands.
#pragma once

#include "image/image.h"

namespace quvo::host {

// A rounded square `size` pixels wide and high, opaque inside, fully
// transparent around it and antialiased between, black: the effect draws
// its bands over every pixel that shows and leaves the transparent ones.
image::Image IconSquare(int size);

// `picture` at `size` × `size`, each pixel the area average of those it
// covers by how much of each shows (the view's weights), so that a
// transparent neighbour thins a pixel without darkening it.
image::Image ShrinkIcon(const image::Image& picture, int size);

}  // namespace quvo::host
