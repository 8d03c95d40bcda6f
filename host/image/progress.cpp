// Progress reports, out of line: the catches keep a failing callback from
// unwinding through the C libraries that call the codecs back.
#include <memory>

#include "image/codecs.h"

namespace quvo::image::detail {

ProgressCallback Guarded(const ProgressCallback& callback) {
  if (!callback) return {};
  // Shared by the copies the steps of the work make.
  auto silenced = std::make_shared<bool>(false);
  auto stopped = std::make_shared<bool>(false);
  return [callback, silenced, stopped](double done) {
    if (*stopped) throw Stopped();
    if (*silenced) return;
    try {
      callback(done);
    } catch (const Stopped&) {
      *stopped = true;
      throw;
    } catch (...) {
      // Only the showing of progress is lost; the picture is not.
      *silenced = true;
    }
  };
}

void Progress::Tell(double done) noexcept {
  next_ = done + 1.0 / kSteps;
  try {
    (*callback_)(done);
  } catch (const Stopped&) {
    stopped_ = true;
    callback_ = nullptr;
  } catch (...) {
    // Only the showing of progress is lost; the picture is not.
    callback_ = nullptr;
  }
}

}  // namespace quvo::image::detail
