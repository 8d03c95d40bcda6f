/*
 * Plays the host's side of an effect call and keeps a trace of what the module asks for. MakeCall
 * hands out an EffectCall whose service pointers are the static On... functions; these reach the
 * live RecordingHost through `current` and pass each call to Record. The RecordingHost must
 * therefore outlive any use of that EffectCall. The free functions build the expected traces from
 * the same HostCall values, so a test can compare them directly with calls().
 */
#include "recording_host.h"

#include <pmhost.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "dlgrenderbars.h"
#include "expected_pattern.h"
#include "test_env.h"

namespace quvo::test {

namespace {

// The services are plain functions; BeforeCompositeProc and AdoptImageProc
// carry no hostData, so the recording host in use is found here.
RecordingHost* current = nullptr;

const char* NameOf(Service s) {
  switch (s) {
    case Service::DialogInit:
      return "DialogInit";
    case Service::Progress:
      return "Progress";
    case Service::Finish:
      return "Finish";
    case Service::BeforeComposite:
      return "BeforeComposite";
    case Service::AdoptImage:
      return "AdoptImage";
    case Service::CreatePreview:
      return "CreatePreview";
    case Service::PaintPreview:
      return "PaintPreview";
    case Service::Pointer:
      return "Pointer";
  }
  return "?";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const HostCall& call) {
  os << NameOf(call.service);
  if (call.service == Service::Progress) os << "(" << call.percent << ")";
  if (call.service == Service::AdoptImage || call.service == Service::PaintPreview)
    os << "(" << call.width << "x" << call.height << ")";
  if (call.service == Service::CreatePreview) os << "(" << call.controlId << ")";
  if (call.service == Service::Pointer) {
    os << (call.shape == SPTR_WAIT ? "(wait)" : call.shape == SPTR_ARROW ? "(arrow)" : "(other)");
  }
  return os;
}

// Fields not named here keep their zero defaults, so the defaulted comparison of whole HostCall
// values works between recorded and expected calls.
HostCall Progress(LONG percent) { return {.service = Service::Progress, .percent = percent}; }
HostCall Adopt(LONG width, LONG height) {
  return {.service = Service::AdoptImage, .width = width, .height = height};
}
HostCall Paint(LONG width, LONG height) {
  return {.service = Service::PaintPreview, .width = width, .height = height};
}
HostCall CreatePreview(ULONG id) { return {.service = Service::CreatePreview, .controlId = id}; }
HostCall Pointer(LONG shape) { return {.service = Service::Pointer, .shape = shape}; }

// Reports come before the share of their own row is counted: a height of 4 gives 0, 25, 50, 75 and
// never 100. A height of 0 gives no calls.
std::vector<HostCall> RowProgress(LONG height) {
  std::vector<HostCall> calls;
  // Integer percentages; they agree with the module's for the small heights
  // the tests use (100 rows is where they part, and is tested on its own).
  for (LONG row = 0; row < height; ++row) calls.push_back(Progress(row * 100 / height));
  return calls;
}

// For a height of 2 the sequence is Progress(0), Progress(50), BeforeComposite, Progress(-1),
// AdoptImage, Finish.
std::vector<HostCall> ApplyCalls(LONG width, LONG height) {
  std::vector<HostCall> calls = RowProgress(height);
  calls.push_back(kBeforeComposite);
  calls.push_back(Progress(-1));
  calls.push_back(Adopt(width, height));
  calls.push_back(kFinish);
  return calls;
}

std::vector<HostCall> PreviewPaintCalls() {
  return {Pointer(SPTR_WAIT), Paint(kPreviewWidth, kPreviewHeight), Pointer(SPTR_ARROW)};
}

std::vector<HostCall> OpeningCalls() {
  return Concat(std::vector<HostCall>{kDialogInit, CreatePreview(ID_PREVIEWWINDOW)},
                PreviewPaintCalls());
}

RecordingHost::RecordingHost() {
  // Thrown before `current` changes. The destructor does not run for an object whose constructor
  // threw, so the first host stays in place.
  if (current) throw std::logic_error("one recording host at a time");
  current = this;
  // The lambda captures nothing and looks up `current` when the pointer changes, so `current` is
  // set first.
  pm::SetPointerObserver([](LONG shape) { current->Record(Pointer(shape)); });
}

void RecordingHost::Record(const HostCall& call) {
  // Stored before the observer runs, so the observer already finds this call at the end of
  // calls().
  calls_.push_back(call);
  if (onCall_) onCall_(call);
}

RecordingHost::~RecordingHost() {
  // The observer goes first, because it dereferences `current`.
  pm::SetPointerObserver(nullptr);
  current = nullptr;
}

EffectCall RecordingHost::MakeCall(const std::vector<BYTE>& pixels, LONG width, LONG height,
                                   void* pluginData, HMODULE module, HAB anchor) const {
  EffectCall call;
  // The filler must come before the assignments; fields not assigned below keep it.
  std::memset(&call, 0xA5, sizeof call);
  call.transparent[0] = call.transparent[1] = call.transparent[2] = 0;
  // Only the address is stored, so the caller's vector must stay alive and unresized while the
  // call is in use. The same goes for what pluginData points to.
  call.pixels = pixels.data();
  call.width = width;
  call.height = height;
  call.DialogInitProc = OnDialogInit;
  call.ProgressProc = OnProgress;
  call.FinishProc = OnFinish;
  call.BeforeCompositeProc = OnBeforeComposite;
  call.AdoptImageProc = OnAdoptImage;
  call.CreatePreviewProc = OnCreatePreview;
  call.PaintPreviewProc = OnPaintPreview;
  call.pluginData = pluginData;
  call.owner = HWND_DESKTOP;
  call.module = module;
  call.hostData = kHostData;
  call.anchor = anchor;
  return call;
}

void RecordingHost::OnDialogInit(HWND dialog) {
  current->Record(kDialogInit);
  // Emptied so that a second dialog leaves four positions, not eight. An observer called by the
  // Record above still sees the previous dialog's.
  current->slidersAtInit_.clear();
  for (ULONG id : {ID_REDSLIDER, ID_GREENSLIDER, ID_BLUESLIDER, ID_SPACINGSLIDER}) {
    current->slidersAtInit_.push_back(SliderArm(WinWindowFromID(dialog, id)));
  }
}

// The preview frame stands over the dialog's control `id`; its client is
// painted from a surface.
HWND RecordingHost::OnCreatePreview(HWND dialog, ULONG id, PFNWP windowProc, EffectCall*) {
  current->Record(CreatePreview(id));
  // Sampled before the frame is made, so that making it cannot influence the answer.
  current->activeAtCreatePreview_ = WinQueryActiveWindow(HWND_DESKTOP) == dialog;
  HWND frame = pm::CreateFrameOverControl(dialog, id, id, windowProc);
  // OnPaintPreview later writes into this surface through pm::SurfaceRow, using the same client
  // handle.
  pm::CreateSurface(WinWindowFromID(frame, FID_CLIENT));
  current->previewFrame_ = frame;
  return frame;
}

// Paints every row of the client, bottom first, as the row function fills
// them.
void RecordingHost::OnPaintPreview(HWND client, ULONG hostData, PFN_PREVIEWROW rowFunction) {
  // A mismatch is only counted, and the painting goes on; tests read the count through
  // wrongHostData().
  if (hostData != kHostData) ++current->wrongHostData_;
  SWP swp{};
  WinQueryWindowPos(client, &swp);
  // Recorded before any row is requested, while the paint joins paints_ only at the end. An
  // observer of this call therefore does not find the new painting in paints() yet.
  current->Record(Paint(swp.cx, swp.cy));
  PreviewPaint paint{client, swp.cx, swp.cy, {}};
  const size_t stride = static_cast<size_t>(swp.cx) * 3;
  std::vector<BYTE> row(stride);
  for (LONG y = 0; y < swp.cy; ++y) {
    // One buffer serves all rows, so bytes the row function leaves unwritten would still hold the
    // row below.
    rowFunction(client, row.data(), y, swp.cx);
    paint.pixels.insert(paint.pixels.end(), row.begin(), row.end());
    std::span<uint8_t> target = pm::SurfaceRow(client, y);
    // A surface row of another length is left untouched, while paint.pixels still receives the
    // module's row. For a client 228 pixels wide the stride is 684 bytes.
    if (target.size() == stride) std::copy(row.begin(), row.end(), target.begin());
  }
  current->paints_.push_back(std::move(paint));
}

void RecordingHost::OnProgress(LONG percent, ULONG hostData) {
  if (hostData != kHostData) ++current->wrongHostData_;
  current->Record(Progress(percent));
}

ULONG RecordingHost::OnFinish(ULONG hostData) {
  if (hostData != kHostData) ++current->wrongHostData_;
  current->Record(kFinish);
  return kFinishResult;
}

void RecordingHost::OnBeforeComposite() { current->Record(kBeforeComposite); }

void RecordingHost::OnAdoptImage(BYTE* pixels, LONG width, LONG height) {
  current->Record(Adopt(width, height));
  size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  // Copies the image before the buffer is released, so adopted() stays valid. The release uses
  // std::free, which means the module must have allocated the buffer with malloc or its relatives.
  current->adopted_.emplace_back(pixels, pixels + bytes);
  std::free(pixels);  // the host owns it now
}

}  // namespace quvo::test
