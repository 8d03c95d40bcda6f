// The editor's view of the picture lives in view/; this name stays for the
// code that includes it by its old place.
#pragma once

#include "view/picture_view.h"
