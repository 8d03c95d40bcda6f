// What a save can keep of the picture held: a file without alpha gets the
// transparent pixels flattened onto white (an export: the picture still
// holds more than the file), metadata the format cannot hold is told, and
// a JPEG is written again at its own quality and subsampling unless the
// command line asked for others.
#pragma once

#include <optional>
#include <string>

#include "image/image.h"

namespace quvo::host {

// The question asked before such a save: "JPEG files have no
// transparency: the transparent pixels will be flattened onto white".
std::string FlattenQuestion(image::Format format);

// `picture` over white, without alpha: each pixel's colour weighed by its
// alpha against white. Throws std::bad_alloc when there is no room for it.
image::Image FlattenedOntoWhite(const image::Image& picture);

// What of the picture's metadata the format cannot hold, in one line for
// the status line ("BMP files cannot hold the ICC profile or comments"), or
// none.
std::optional<std::string> MetadataLeftOut(const image::Metadata& metadata, image::Format format);

// How the picture is written over a file of `fileCoding` (a JPEG read or
// written): at that file's quality and subsampling, each where the command
// line did not give its own.
struct CodingGiven {
  bool quality = false;
  bool subsampling = false;
};
image::WriteOptions WritingOver(const image::WriteOptions& writing, CodingGiven given,
                                const std::optional<image::JpegCoding>& fileCoding);

}  // namespace quvo::host
