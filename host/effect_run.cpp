#include "effect_run.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

#include "boxes.h"

namespace quvo::host {

namespace {

// The dialog is found by what it shows a person: its buttons by their
// text, each slider by the label on its left.
constexpr std::array<std::string_view, 4> kSliderLabels = {"Red", "Green", "Blue", "Spacing"};
constexpr std::string_view kApply = "~Apply";
constexpr std::string_view kCancel = "~Cancel";
constexpr std::string_view kPreview = "~Preview";

constexpr ULONG kHostData = 0x51564F48u;

}  // namespace

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND w = WinQueryWindow(parent, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT))
    children.push_back(w);
  return children;
}

HWND FindChild(HWND dialog, std::string_view windowClass, std::string_view text) {
  for (HWND w : ChildrenOf(dialog)) {
    if (pm::ClassOf(w) == windowClass && pm::TextOf(w) == text) return w;
  }
  return NULLHANDLE;
}

// The slider on the label's line, the nearest to its right.
HWND FindSlider(HWND dialog, std::string_view label) {
  const HWND labelWindow = FindChild(dialog, "#static", label);
  if (!labelWindow) return NULLHANDLE;
  const RECTL l = pm::DesktopRectOf(labelWindow);
  const LONG line = (l.yBottom + l.yTop) / 2;
  HWND best = NULLHANDLE;
  LONG bestGap = 0;
  for (HWND w : ChildrenOf(dialog)) {
    if (pm::ClassOf(w) != "#slider") continue;
    const RECTL r = pm::DesktopRectOf(w);
    if (line < r.yBottom || line >= r.yTop || r.xLeft < l.xLeft) continue;
    const LONG gap = r.xLeft - l.xRight;
    if (!best || gap < bestGap) {
      best = w;
      bestGap = gap;
    }
  }
  return best;
}

LONG SliderArm(HWND slider) {
  return LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), 0));
}

namespace {

// The apply's progress on a terminal: one line, redrawn as the percentage
// moves, ended when the effect reports it is done.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { End(); }

  void Show(LONG percent) {
    if (!enabled_) return;
    const bool done = percent < 0;
    const int shown = done ? 100 : std::clamp<int>(percent, 0, 100);
    if (shown == shown_ && !done) return;
    shown_ = shown;
    constexpr int kCells = 40;
    const int filled = shown * kCells / 100;
    std::fprintf(stderr, "\rquvo-host: applying [%.*s%*s] %3d%%", filled,
                 "########################################", kCells - filled, "", shown);
    open_ = true;
    if (done) End();
    std::fflush(stderr);
  }

  void End() {
    if (!open_) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    open_ = false;
    shown_ = -1;
  }

 private:
  bool enabled_;
  int shown_ = -1;
  bool open_ = false;
};

class EffectRun {
 public:
  // Without a script, the input is the window system's own: a person's.
  EffectRun(HostImage& image, const DialogScript* script, std::function<void(LONG)> progress)
      : image_(image), script_(script), progress_(std::move(progress)) {
    current = this;
  }
  ~EffectRun() {
    if (script_) pm::SetInputSource(nullptr);
    current = nullptr;
  }
  EffectRun(const EffectRun&) = delete;
  EffectRun& operator=(const EffectRun&) = delete;

  RunOutcome Run(const Plugin& plugin, HAB anchor, Rgb transparent, HWND owner) {
    EffectCall call{};
    call.transparent[0] = transparent.red;
    call.transparent[1] = transparent.green;
    call.transparent[2] = transparent.blue;
    call.pixels = image_.pixels.get();
    call.width = image_.width;
    call.height = image_.height;
    call.DialogInitProc = OnDialogInit;
    call.ProgressProc = OnProgress;
    call.FinishProc = OnFinish;
    call.BeforeCompositeProc = OnBeforeComposite;
    call.AdoptImageProc = OnAdoptImage;
    call.CreatePreviewProc = OnCreatePreview;
    call.PaintPreviewProc = OnPaintPreview;
    call.pluginData = plugin.registration.pluginData;
    call.owner = owner;
    call.module = plugin.module;
    call.hostData = kHostData;
    call.anchor = anchor;
    call_ = &call;

    if (script_) {
      Plan(*script_);
      pm::SetInputSource([this] { return NextStep(); });
    }
    const size_t boxesBefore = pm::MessageBoxesShown().size();
    const ULONG result = plugin.entry(&call);
    if (script_) pm::SetInputSource(nullptr);
    call_ = nullptr;

    RunOutcome outcome;
    outcome.sayings = BoxTextsSince(boxesBefore);
    outcome.adoptions = adoptions_;
    if (!script_) return JudgeOnScreen(result, std::move(outcome));
    outcome.problem = Judge(script_->last, result, outcome.sayings);
    if (!outcome.problem.empty()) return outcome;
    switch (script_->last) {
      case DialogScript::Last::Apply:
        outcome.kind = RunOutcome::Kind::Applied;
        break;
      case DialogScript::Last::Cancel:
        outcome.kind = RunOutcome::Kind::Cancelled;
        break;
      case DialogScript::Last::Picture:
        outcome.kind = RunOutcome::Kind::Pictured;
        outcome.picture = std::move(picture_);
        break;
    }
    return outcome;
  }

 private:
  // ---- The person at the dialog --------------------------------------------

  void Plan(const DialogScript& script) {
    for (size_t i = 0; i < script.sliders.size(); ++i) {
      if (!script.sliders[i]) continue;
      const std::string_view label = kSliderLabels[i];
      const LONG position = *script.sliders[i];
      // One step moves the arm; the next, once the move has been handled,
      // reads where it went.
      steps_.push_back([this, label, position] {
        const HWND slider = FindSlider(dialog_, label);
        if (!slider)
          return Abort("the effect's dialog has no slider labelled " + std::string(label));
        if (!pm::DragSliderTo(slider, position))
          Abort("the " + std::string(label) + " slider cannot be moved to " +
                std::to_string(position));
      });
      steps_.push_back([this, label, position] {
        const LONG at = SliderArm(FindSlider(dialog_, label));
        if (at != position)
          Abort("the " + std::string(label) + " slider went to " + std::to_string(at) +
                " instead of " + std::to_string(position));
      });
    }
    // One press a step: each press's paint is done before the next press.
    for (int i = 0; i < script.previews; ++i) steps_.push_back([this] { Press(kPreview); });
    switch (script.last) {
      case DialogScript::Last::Apply:
        steps_.push_back([this] { Press(kApply); });
        break;
      case DialogScript::Last::Cancel:
        steps_.push_back([this] { Press(kCancel); });
        break;
      case DialogScript::Last::Picture:
        steps_.push_back([this] {
          picture_ = pm::DrawWindow(dialog_);
          if (picture_.width <= 0 || picture_.height <= 0)
            return Abort("the effect's dialog cannot be drawn");
          Press(kCancel);
        });
        break;
    }
  }

  bool NextStep() {
    if (next_ >= steps_.size()) return false;
    const size_t step = next_++;
    if (!dialog_) {
      Abort("the effect's dialog did not open");
      return true;
    }
    try {
      steps_[step]();
    } catch (const std::exception& e) {
      Abort(e.what());
    }
    return true;
  }

  void Press(std::string_view text) {
    const HWND button = FindChild(dialog_, "#button", text);
    if (!button) return Abort("the effect's dialog has no " + pm::ShownText(text) + " button");
    if (!pm::Click(button)) Abort("the " + pm::ShownText(text) + " button cannot be pressed");
  }

  // Ends the run: nothing more is done in the dialog, which is left as
  // ~Cancel leaves it.
  void Abort(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
    next_ = steps_.size();
    pm::PressKey(pm::Key::Esc);
  }

  std::string Judge(DialogScript::Last last, ULONG result,
                    const std::vector<std::string>& sayings) {
    if (!problem_.empty()) return problem_;
    if (!dialog_) return "the plug-in could not open its dialog";
    if (next_ < steps_.size() || result == DID_ERROR)
      return "the effect's dialog closed before it was done with";
    if (last != DialogScript::Last::Apply) return "";
    if (!delivery_.empty()) return delivery_;
    if (adoptions_ == 1) return "";
    if (adoptions_ > 1) return "the effect delivered more than one image";
    std::string problem = "the effect delivered no image";
    if (!sayings.empty()) problem += ": " + sayings.back();
    return problem;
  }

  // A person's run ends as they ended it; only a broken delivery fails it.
  RunOutcome JudgeOnScreen(ULONG result, RunOutcome outcome) {
    if (!dialog_) {
      outcome.problem = "the plug-in could not open its dialog";
    } else if (!delivery_.empty()) {
      outcome.problem = delivery_;
    } else if (adoptions_ > 1) {
      outcome.problem = "the effect delivered more than one image";
    } else if (adoptions_ == 1) {
      outcome.kind = RunOutcome::Kind::Applied;
    } else if (result != DID_ERROR) {
      outcome.kind = RunOutcome::Kind::Cancelled;
    } else {
      outcome.problem = "the effect's dialog closed before it was done with";
    }
    return outcome;
  }

  // ---- Host services -------------------------------------------------------
  // Plain functions the module calls; the run they serve is `current`.
  // Nothing may throw out of them.

  static void OnDialogInit(HWND dialog) {
    if (current) current->dialog_ = dialog;
  }

  static void OnProgress(LONG percent, ULONG) {
    if (current && current->progress_) current->progress_(percent);
  }

  static ULONG OnFinish(ULONG) { return 0; }

  static void OnBeforeComposite() {}

  static void OnAdoptImage(BYTE* pixels, LONG width, LONG height) {
    PixelBuffer taken(pixels);  // the host's now, whatever comes of it
    if (!current) return;
    EffectRun& run = *current;
    ++run.adoptions_;
    if (!pixels) {
      run.delivery_ = "the effect delivered an image without pixels";
    } else if (width != run.image_.width || height != run.image_.height) {
      run.delivery_ = "the effect delivered an image of " + std::to_string(width) + " × " +
                      std::to_string(height) + " pixels for one of " +
                      std::to_string(run.image_.width) + " × " + std::to_string(run.image_.height);
    } else {
      run.image_.pixels = std::move(taken);  // the one it replaces is freed
      if (run.call_) run.call_->pixels = run.image_.pixels.get();
    }
  }

  static HWND OnCreatePreview(HWND dialog, ULONG id, PFNWP windowProc, EffectCall*) {
    const HWND frame = pm::CreateFrameOverControl(dialog, id, id, windowProc);
    if (frame) pm::CreateSurface(WinWindowFromID(frame, FID_CLIENT));
    return frame;
  }

  // Every row of the client, bottom first, each exactly as wide as the
  // client, onto its surface.
  static void OnPaintPreview(HWND client, ULONG, PFN_PREVIEWROW rowFunction) {
    SWP swp{};
    if (!rowFunction || !WinQueryWindowPos(client, &swp) || swp.cx <= 0 || swp.cy <= 0) return;
    try {
      std::vector<BYTE> row(static_cast<size_t>(swp.cx) * 3);
      for (LONG y = 0; y < swp.cy; ++y) {
        rowFunction(client, row.data(), y, swp.cx);
        const std::span<uint8_t> target = pm::SurfaceRow(client, y);
        if (target.size() == row.size()) std::copy(row.begin(), row.end(), target.begin());
      }
    } catch (...) {
      // No room for a row: the preview stays as it was.
    }
  }

  static inline EffectRun* current = nullptr;

  HostImage& image_;
  const DialogScript* script_;
  std::function<void(LONG)> progress_;
  EffectCall* call_ = nullptr;
  HWND dialog_ = NULLHANDLE;
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  std::string problem_;
  std::string delivery_;
  int adoptions_ = 0;
  pm::Picture picture_;
};

}  // namespace

RunOutcome RunEffect(const Plugin& plugin, HAB anchor, HostImage& image, Rgb transparent,
                     const DialogScript& script, bool progressBar) {
  ProgressBar bar(progressBar);
  EffectRun run(image, &script, [&bar](LONG percent) { bar.Show(percent); });
  return run.Run(plugin, anchor, transparent, HWND_DESKTOP);
}

RunOutcome RunEffectOnScreen(const Plugin& plugin, HAB anchor, HostImage& image, Rgb transparent,
                             const ScreenRun& screen) {
  EffectRun run(image, nullptr, screen.progress);
  return run.Run(plugin, anchor, transparent, screen.owner);
}

}  // namespace quvo::host
