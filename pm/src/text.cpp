// Window texts as they show.
#include <pmhost.h>

#include "font.h"

using namespace pm::detail;

namespace pm {

std::string ShownText(std::string_view text) { return EncodeUtf8(LabelOf(text).text); }

}  // namespace pm
