// The resource compiler: any text as a script, through the same entry the
// build's pm-rc uses. Relative includes resolve as they do for the module's
// own script (its folder, then the window-system headers), so the seeds can
// be the real scripts. A script is either compiled or rejected with a
// reason; what it compiles to must be a table the window system can read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dlgtemplate.h"
#include "rc.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_rc: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pmrc::Options options;
  options.includeDirs = {QUVO_FUZZ_EFFECT_DIR, QUVO_FUZZ_PM_INCLUDE_DIR};
  const pmrc::Result result = pmrc::CompileText(text, QUVO_FUZZ_EFFECT_DIR "/fuzz.rc", options);

  if (result.error) {
    Require(result.resources.empty(), "a rejected script still gave resources");
    Require(!result.error->reason.empty(), "a rejection without a reason");
    Require(result.error->line >= 0, "a rejection on a negative line");
    Require(!pmrc::FormatDiagnostic(*result.error).empty(), "an empty diagnostic");
    return 0;
  }
  for (size_t i = 1; i < result.resources.size(); ++i) {
    const pmrc::Resource& a = result.resources[i - 1];
    const pmrc::Resource& b = result.resources[i];
    Require(a.type < b.type || (a.type == b.type && a.id < b.id),
            "resources not sorted, or one (type, id) twice");
  }
  for (const pmrc::Resource& r : result.resources) {
    if (r.type != RT_DIALOG) continue;
    std::string why;
    const auto dialog = pm::dlgtemplate::Decode(r.data, &why);
    if (!dialog) std::fprintf(stderr, "fuzz_rc: dialog %u: %s\n", r.id, why.c_str());
    Require(dialog.has_value(), "a compiled dialog template the window system cannot read");
    Require(pm::dlgtemplate::Encode(*dialog) == r.data,
            "a dialog template that reads back differently");
  }
  Require(!pmrc::EmitCpp(result.resources, "fuzz.rc").empty(), "no C++ for a compiled table");
  return 0;
}
