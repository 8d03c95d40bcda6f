/*
 * Plays the host's side of an effect call and keeps a log of what the module asks of it. MakeCall
 * puts static functions into the EffectCall, and each of them appends a HostCall to the one live
 * RecordingHost, reached through a file-level pointer. That host must therefore outlive every call
 * made with its EffectCall. The free functions build expected sequences from the same HostCall
 * values, so a test can compare them directly with calls().
 */
#include "recording_host.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quvo::test {

namespace {

// The services are plain functions; BeforeCompositeProc and AdoptImageProc
// carry no hostData, so the recording host in use is found here.
RecordingHost* current = nullptr;

// There is no default case, so compilers can warn when a new Service is left out; the "?" is
// reached only by a value outside the enumeration.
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
  }
  return "?";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const HostCall& call) {
  os << NameOf(call.service);
  if (call.service == Service::Progress) os << "(" << call.a << ")";
  if (call.service == Service::AdoptImage) os << "(" << call.a << "x" << call.b << ")";
  return os;
}

HostCall Progress(LONG percent) { return {Service::Progress, percent, 0}; }
HostCall Adopt(LONG width, LONG height) { return {Service::AdoptImage, width, height}; }

// A height of 3 gives 0, 33 and 66: the last row never reports 100. A height of 0 gives an empty
// list and no division.
std::vector<HostCall> RowProgress(LONG height) {
  std::vector<HostCall> calls;
  // Integer percentages; they agree with the module's for the small heights
  // the tests use (100 rows is where they part, and is tested on its own).
  for (LONG row = 0; row < height; ++row) calls.push_back(Progress(row * 100 / height));
  return calls;
}

// For a 2 x 2 image: Progress 0 and 50, BeforeComposite, Progress -1, AdoptImage 2x2, Finish.
std::vector<HostCall> ApplyCalls(LONG width, LONG height) {
  std::vector<HostCall> calls = RowProgress(height);
  calls.push_back(kBeforeComposite);
  calls.push_back(Progress(-1));
  calls.push_back(Adopt(width, height));
  calls.push_back(kFinish);
  return calls;
}

RecordingHost::RecordingHost() {
  // Throws before current is changed. The destructor does not run for an object whose constructor
  // threw, so the first host stays in place.
  if (current) throw std::logic_error("one recording host at a time");
  current = this;
}

RecordingHost::~RecordingHost() { current = nullptr; }

EffectCall RecordingHost::MakeCall(const std::vector<BYTE>& pixels, LONG width, LONG height,
                                   void* pluginData, HMODULE module, HAB anchor) const {
  EffectCall call;
  // Has to come before the assignments below, which would otherwise be overwritten; fields not
  // assigned there keep the marker.
  std::memset(&call, 0xA5, sizeof call);
  call.transparent[0] = call.transparent[1] = call.transparent[2] = 0;
  // Not a copy: the caller's vector must stay alive and unresized while the call is in use.
  call.pixels = pixels.data();
  call.width = width;
  call.height = height;
  call.DialogInitProc = OnDialogInit;
  call.ProgressProc = OnProgress;
  call.FinishProc = OnFinish;
  call.BeforeCompositeProc = OnBeforeComposite;
  call.AdoptImageProc = OnAdoptImage;
  call.CreatePreviewProc = nullptr;
  call.PaintPreviewProc = nullptr;
  call.pluginData = pluginData;
  call.owner = HWND_DESKTOP;
  call.module = module;
  call.hostData = kHostData;
  call.anchor = anchor;
  return call;
}

void RecordingHost::OnDialogInit(HWND) { current->calls_.push_back({Service::DialogInit}); }

void RecordingHost::OnProgress(LONG percent, ULONG hostData) {
  // A wrong value is counted and the call still logged, so the recorded sequence stays complete.
  if (hostData != kHostData) ++current->wrongHostData_;
  current->calls_.push_back(Progress(percent));
}

ULONG RecordingHost::OnFinish(ULONG hostData) {
  if (hostData != kHostData) ++current->wrongHostData_;
  current->calls_.push_back(kFinish);
  return kFinishResult;
}

void RecordingHost::OnBeforeComposite() { current->calls_.push_back(kBeforeComposite); }

void RecordingHost::OnAdoptImage(BYTE* pixels, LONG width, LONG height) {
  current->calls_.push_back(Adopt(width, height));
  // Three bytes per pixel with no row padding: 4 x 2 takes 24. Widening before the multiplication
  // keeps the product from overflowing a LONG.
  size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  // Copied before the free below, so tests can read the image afterwards.
  current->adopted_.emplace_back(pixels, pixels + bytes);
  std::free(pixels);  // the host owns it now
}

}  // namespace quvo::test
