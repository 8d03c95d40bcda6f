// The libraries the image files are read and written with, and their
// versions, for --version.
#pragma once

#include <string>
#include <vector>

namespace quvo::image {

struct LibraryVersion {
  std::string name;     // "libpng"
  std::string version;  // "1.6.39"
};

// One for each library, in the formats' order, then Exiv2 for their
// metadata and LittleCMS (lcms2) for their colours: the version the library tells at run time where
// it tells one, else the one it was built against.
std::vector<LibraryVersion> LibraryVersions();

}  // namespace quvo::image
