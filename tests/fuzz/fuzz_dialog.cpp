// The module's dialog under a person who does anything: the built quvorbar
// module, loaded and registered as a host does, its entry called with a
// recording host's services on a small picture, and the fuzz input read as a
// sequence of actions, one each time the dialog waits: clicks and drags
// anywhere, keys, mnemonics, ~Preview, ~Apply, ~Cancel, the title bar's
// close, slider moves, and calls on the handles of windows already gone.
// When the entry returns it is called again, as a person reopening it.
//
// After every action and every call the run is held to what must always
// hold; a breach aborts, which libFuzzer reports with the input:
// - the sliders and the module's settings record stay within their ranges,
//   the dialog opens on the stored settings and ~Apply stores what the
//   sliders show;
// - one image is adopted per ~Apply and none otherwise, of the picture's
//   size, with the transparent pixels left as they were;
// - the host's own picture is never written;
// - calls on windows that are gone fail and change nothing (and ASan sees
//   any use of freed memory behind them).
#include <pmhost.h>
#include <pmwin.h>
#include <quvoplug.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "expected_pattern.h"
#include "fresh_thread.h"
#include "plugin.h"
#include "recording_host.h"
#include "registration.h"
#include "step_runner.h"
#include "test_env.h"

namespace {

using quvo::test::HostCall;
using quvo::test::RecordingHost;
using quvo::test::Service;

constexpr size_t kMaxActions = 64;
constexpr int kMaxCalls = 4;
constexpr std::array<ULONG, 4> kSliders = {ID_REDSLIDER, ID_GREENSLIDER, ID_BLUESLIDER,
                                           ID_SPACINGSLIDER};
constexpr std::array<ULONG, 3> kButtons = {ID_PREVIEW, ID_APPLY, ID_CANCEL};
constexpr std::array<pm::Key, 11> kKeys = {
    pm::Key::Enter, pm::Key::Esc, pm::Key::Tab,  pm::Key::BackTab, pm::Key::Space, pm::Key::Left,
    pm::Key::Right, pm::Key::Up,  pm::Key::Down, pm::Key::Home,    pm::Key::End};
// The dialog's three mnemonics in both cases, and letters it has none for.
constexpr char kLetters[] = "apcAPCrgbsxz";

#define REQUIRE(cond)                                                              \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      std::fprintf(stderr, "fuzz_dialog: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

// The input, read a byte at a time; zeros once it runs out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Module {
  HAB anchor = NULLHANDLE;
  HMODULE handle = NULLHANDLE;
  PFN_INITIALIZEPLUGIN initialize = nullptr;
  PFN_PLUGINENTRY entry = nullptr;
};

// Loaded once for the whole process, as a host keeps its plug-ins.
const Module& TheModule() {
  static const Module module = [] {
    Module m;
    m.anchor = quvo::test::Anchor();
    m.handle = quvo::test::Module();
    REQUIRE(m.handle != NULLHANDLE);
    m.initialize = quvo::test::PluginInitializer(m.handle);
    m.entry = quvo::test::PluginEntry(m.handle);
    REQUIRE(m.initialize && m.entry);
    return m;
  }();
  return module;
}

using Positions = quvo::test::SliderPositions;

Positions Stored(const RenderBarsSettings& s) { return {s.red, s.green, s.blue, s.spacing}; }

LONG Arm(HWND dialog, ULONG id) { return quvo::test::SliderArm(WinWindowFromID(dialog, id)); }

class Session {
 public:
  Session(const uint8_t* data, size_t size) : in_(data, size), module_(TheModule()) {}

  void Run() {
    Register();
    MakePicture();
    call_ = host_.MakeCall(pixels_, width_, height_, settings_, module_.handle, module_.anchor);
    std::memcpy(call_.transparent, transparent_, 3);
    host_.OnCall([this](const HostCall& c) { OnHostCall(c); });
    pm::SetMessageObserver([this](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM, MRESULT) {
      if (msg == WM_COMMAND && hwnd == dialog_) commands_.push_back(SHORT1FROMMP(mp1));
    });
    {
      quvo::test::StepRunner person =
          quvo::test::StepRunner::Acting([this] { return NextAction(); });
      quvo::test::StepsAsInput input(person);
      for (int i = 0; i < kMaxCalls && !in_.empty() && actions_ < kMaxActions; ++i) {
        if (!OneCall()) break;
      }
    }
    pm::SetMessageObserver(nullptr);
    host_.OnCall(nullptr);
    // The module keeps its record to the last call; there is none after this.
    std::free(settings_);
  }

 private:
  void Register() {
    PluginRegistration reg;
    quvo::test::PrepareRegistration(reg, module_.handle);
    REQUIRE(module_.initialize(&reg) == 0);
    settings_ = static_cast<RenderBarsSettings*>(reg.pluginData);
    REQUIRE(settings_ != nullptr);
  }

  // A small picture of a few colours, one of them the transparent one.
  void MakePicture() {
    width_ = 1 + in_.Next() % 12;
    height_ = 1 + in_.Next() % 8;
    const uint8_t seed = in_.Next();
    transparent_[0] = 10;
    transparent_[1] = 200;
    transparent_[2] = seed;
    pixels_.resize(static_cast<size_t>(width_) * height_ * 3);
    for (size_t p = 0; p < pixels_.size() / 3; ++p) {
      BYTE* px = &pixels_[p * 3];
      if ((p + seed) % 3 == 0) {  // blue, green, red
        px[0] = transparent_[2];
        px[1] = transparent_[1];
        px[2] = transparent_[0];
      } else {
        px[0] = static_cast<BYTE>(p * 37 + seed);
        px[1] = static_cast<BYTE>(p * 11);
        px[2] = static_cast<BYTE>(p * 5 + 1);
      }
    }
    original_ = pixels_;
  }

  // One call of the entry; false when the dialog could not go on (the input
  // ran out while it was open).
  bool OneCall() {
    const Positions before = Stored(*settings_);
    const size_t adoptedBefore = host_.adopted().size();
    commands_.clear();
    dialog_ = NULLHANDLE;
    appliedAt_.reset();
    ++calls_;

    const ULONG result = module_.entry(&call_);
    if (trace_)
      std::fprintf(stderr, "call %d returned %lu, %zu adopted\n", calls_,
                   static_cast<unsigned long>(result), host_.adopted().size() - adoptedBefore);

    REQUIRE(pixels_ == original_);
    REQUIRE(host_.wrongHostData() == 0);
    CheckStoredRanges();
    REQUIRE(dialog_ != NULLHANDLE);
    REQUIRE(host_.slidersAtInit() ==
            (std::vector<LONG>{before.red, before.green, before.blue, before.spacing}));
    const long applies = std::count(commands_.begin(), commands_.end(), ID_APPLY);
    const long cancels = std::count(commands_.begin(), commands_.end(), ID_CANCEL);
    REQUIRE(applies + cancels <= 1);
    const size_t adopted = host_.adopted().size() - adoptedBefore;
    REQUIRE(adopted == static_cast<size_t>(applies));
    if (applies) {
      REQUIRE(result == 0);
      REQUIRE(appliedAt_ && Stored(*settings_) == *appliedAt_);
      CheckAdopted(host_.adopted().back());
    } else {
      REQUIRE(Stored(*settings_) == before);
    }
    if (cancels) REQUIRE(result == 0);
    if (!applies && !cancels) REQUIRE(result == DID_ERROR);

    // Every window of the run is gone, and stays gone.
    for (HWND w : {settings_->dialog, settings_->previewFrame, settings_->previewClient})
      REQUIRE(!WinIsWindow(module_.anchor, w));
    for (HWND w : runWindows_) REQUIRE(!WinIsWindow(module_.anchor, w));
    gone_.insert(gone_.end(), runWindows_.begin(), runWindows_.end());
    runWindows_.clear();
    return result != DID_ERROR;
  }

  void OnHostCall(const HostCall& c) {
    if (c.service == Service::DialogInit) {
      dialog_ = settings_->dialog;
      runWindows_.push_back(dialog_);
      for (HWND w = WinQueryWindow(dialog_, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT))
        runWindows_.push_back(w);
    } else if (c.service == Service::CreatePreview) {
      runWindows_.push_back(host_.previewFrame());
    } else if (c.service == Service::BeforeComposite) {
      // The dialog is still there to read: the stored settings are what it showed.
      REQUIRE(WinIsWindow(module_.anchor, dialog_));
      appliedAt_ = Positions{Arm(dialog_, ID_REDSLIDER), Arm(dialog_, ID_GREENSLIDER),
                             Arm(dialog_, ID_BLUESLIDER),
                             std::max<LONG>(Arm(dialog_, ID_SPACINGSLIDER), BARS_MIN_SPACING)};
      REQUIRE(Stored(*settings_) == *appliedAt_);
    } else if (c.service == Service::AdoptImage) {
      REQUIRE(c.width == width_ && c.height == height_);
    }
  }

  void CheckStoredRanges() const {
    for (LONG v : {settings_->red, settings_->green, settings_->blue}) REQUIRE(v >= 0 && v <= 99);
    REQUIRE(settings_->spacing >= BARS_MIN_SPACING && settings_->spacing <= 99);
  }

  void CheckAdopted(const std::vector<BYTE>& image) const {
    REQUIRE(image.size() == original_.size());
    for (size_t i = 0; i < image.size(); i += 3) {
      const bool transparent = original_[i] == transparent_[2] &&
                               original_[i + 1] == transparent_[1] &&
                               original_[i + 2] == transparent_[0];
      if (transparent) REQUIRE(std::memcmp(&image[i], &original_[i], 3) == 0);
    }
  }

  // The state while the dialog waits for the person.
  void CheckOpen() const {
    REQUIRE(WinIsWindow(module_.anchor, dialog_));
    for (ULONG id : kSliders) {
      const LONG arm = Arm(dialog_, id);
      REQUIRE(arm >= 0 && arm <= 99);
    }
    CheckStoredRanges();
    REQUIRE(pixels_ == original_);
    REQUIRE(!appliedAt_);
  }

  bool NextAction() {
    if (actions_ >= kMaxActions || in_.empty()) return false;
    CheckOpen();
    ++actions_;
    const uint8_t op = in_.Next();
    if (trace_) std::fprintf(stderr, "call %d action %zu: %d\n", calls_, actions_, op % 12);
    switch (op % 12) {
      case 0:
        pm::ClickAt(NearDialog());
        break;
      case 1: {  // a drag from one point to another
        const POINTL from = NearDialog();
        const POINTL to = NearDialog();
        pm::MouseDown(from);
        pm::MouseMove(to);
        pm::MouseUp(to);
        break;
      }
      case 2:
        pm::MouseDown(NearDialog());
        break;
      case 3:
        pm::MouseMove(NearDialog());
        break;
      case 4:
        pm::MouseUp(NearDialog());
        break;
      case 5:
        pm::PressKey(kKeys[in_.Next() % kKeys.size()]);
        break;
      case 6:
        pm::PressMnemonic(kLetters[in_.Next() % (sizeof kLetters - 1)]);
        break;
      case 7:
        REQUIRE(pm::Click(WinWindowFromID(dialog_, kButtons[in_.Next() % kButtons.size()])));
        break;
      case 8:
        REQUIRE(pm::CloseByTitleBar(dialog_));
        break;
      case 9: {
        const HWND slider = WinWindowFromID(dialog_, kSliders[in_.Next() % kSliders.size()]);
        const LONG increment = static_cast<LONG>(in_.Next() % 110) - 5;
        REQUIRE(pm::DragSliderTo(slider, increment) == (increment >= 0 && increment <= 99));
        break;
      }
      case 10:
        ProbeGoneWindow();
        break;
      case 11: {  // anywhere on the desktop
        const RECTL d = pm::DesktopRectOf(HWND_DESKTOP);
        pm::ClickAt({d.xLeft + (d.xRight - d.xLeft) * in_.Next() / 256,
                     d.yBottom + (d.yTop - d.yBottom) * in_.Next() / 256});
        break;
      }
    }
    return true;
  }

  // A point over the dialog or just around it.
  POINTL NearDialog() {
    const RECTL r = pm::DesktopRectOf(dialog_);
    const LONG margin = 8;
    const LONG w = r.xRight - r.xLeft + 2 * margin;
    const LONG h = r.yTop - r.yBottom + 2 * margin;
    const LONG x = r.xLeft - margin + w * in_.Next() / 256;
    const LONG y = r.yBottom - margin + h * in_.Next() / 256;
    return {x, y};
  }

  // What a program might still do with a handle its settings kept: every
  // call fails and nothing of the open dialog changes.
  void ProbeGoneWindow() {
    const uint8_t pick = in_.Next();
    if (gone_.empty()) return;
    const HWND w = gone_[pick % gone_.size()];
    REQUIRE(!WinIsWindow(module_.anchor, w));
    REQUIRE(!WinPostMsg(w, WM_COMMAND, MPFROMSHORT(ID_APPLY), 0));
    REQUIRE(WinSendMsg(w, WM_COMMAND, MPFROMSHORT(ID_APPLY), 0) == 0);
    REQUIRE(WinSendMsg(w, WM_PAINT, 0, 0) == 0);
    REQUIRE(!WinSetWindowText(w, "gone"));
    REQUIRE(WinQueryWindowPtr(w, QWL_USER) == nullptr);
    REQUIRE(!WinShowWindow(w, TRUE));
    REQUIRE(!WinDestroyWindow(w));
    REQUIRE(WinWindowFromID(w, ID_APPLY) == NULLHANDLE);
    REQUIRE(!pm::Click(w));
    REQUIRE(quvo::test::SliderArm(w) == 0);
    REQUIRE(pm::PendingMessages() == 0);
  }

  Bytes in_;
  const Module& module_;
  RecordingHost host_;
  RenderBarsSettings* settings_ = nullptr;
  LONG width_ = 0, height_ = 0;
  BYTE transparent_[3] = {};  // red, green, blue
  std::vector<BYTE> pixels_, original_;
  EffectCall call_{};
  HWND dialog_ = NULLHANDLE;
  std::vector<USHORT> commands_;
  std::optional<Positions> appliedAt_;
  std::vector<HWND> runWindows_, gone_;
  size_t actions_ = 0;
  int calls_ = 0;
  // QUVO_FUZZ_TRACE=1 names each action as it is taken, to read a failing input.
  const bool trace_ = std::getenv("QUVO_FUZZ_TRACE") != nullptr;
};

}  // namespace

// Loaded before fuzzing starts, so the module's coverage counts from the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A thread of its own, so the module's random sequence starts afresh and
  // an input replays the same way whatever ran before it.
  quvo::test::RunInFreshThread([&] { Session(data, size).Run(); });
  return 0;
}
