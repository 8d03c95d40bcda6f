/*
 * Fills the call's callback slots with static functions that reach their object through one shared
 * pointer, set on construction and cleared on destruction. Dialog and progress calls outside that
 * span do nothing. A delivered image either replaces the host's, with the call repointed at it, or
 * leaves a recorded reason for its refusal. Preview painting needs no object: it pulls rows from
 * the effect onto the surface made with the preview window.
 */
#include "host_services.h"

#include <pmhost.h>

#include <algorithm>
#include <span>
#include <vector>

namespace quvo::host {

HostServices::HostServices(EffectCall& call, HostImage& image,
                           std::function<void(LONG percent)> progress)
    : call_(call), image_(image), progress_(std::move(progress)) {
  call.DialogInitProc = OnDialogInit;
  call.ProgressProc = OnProgress;
  call.FinishProc = OnFinish;
  call.BeforeCompositeProc = OnBeforeComposite;
  call.AdoptImageProc = OnAdoptImage;
  call.CreatePreviewProc = OnCreatePreview;
  call.PaintPreviewProc = OnPaintPreview;
  serving = this;
}

HostServices::~HostServices() { serving = nullptr; }

void HostServices::OnDialogInit(HWND dialog) {
  if (!serving) return;
  // Stored before the callback runs, so dialog() answers even inside it or after it throws.
  serving->dialog_ = dialog;
  if (serving->dialogOpens_) {
    try {
      serving->dialogOpens_(dialog);
    } catch (...) {
      // The dialog opens where it would have.
    }
  }
}

void HostServices::OnProgress(LONG percent, ULONG) {
  if (serving && serving->progress_) serving->progress_(percent);
}

ULONG HostServices::OnFinish(ULONG) { return 0; }

void HostServices::OnBeforeComposite() {}

void HostServices::OnAdoptImage(BYTE* pixels, LONG width, LONG height) {
  // Ownership is taken ahead of every check, so the early return and both refusals also release
  // the pixels.
  PixelBuffer taken(pixels);  // the host's now, whatever comes of it
  if (!serving) return;
  HostServices& services = *serving;
  HostImage& image = services.image_;
  ++services.adoptions_;
  if (!pixels) {
    services.deliveryProblem_ = "the effect delivered an image without pixels";
  } else if (width != image.width || height != image.height) {
    services.deliveryProblem_ = "the effect delivered an image of " + std::to_string(width) +
                                " × " + std::to_string(height) + " pixels for one of " +
                                std::to_string(image.width) + " × " + std::to_string(image.height);
  } else {
    image.Adopt(std::move(taken));  // the one it replaces is freed
    // Adopting freed the buffer this pointed to, so the effect would otherwise go on reading
    // released memory.
    services.call_.pixels = image.pixels();
  }
}

HWND HostServices::OnCreatePreview(HWND dialog, ULONG id, PFNWP windowProc, EffectCall*) {
  const HWND frame = pm::CreateFrameOverControl(dialog, id, id, windowProc);
  // The surface belongs to the frame's client window, not the frame.
  if (frame) pm::CreateSurface(WinWindowFromID(frame, FID_CLIENT));
  return frame;
}

// Every row of the client, bottom first, each exactly as wide as the client,
// onto its surface.
void HostServices::OnPaintPreview(HWND client, ULONG, PFN_PREVIEWROW rowFunction) {
  SWP swp{};
  // A negative width would become a huge size_t in the allocation below.
  if (!rowFunction || !WinQueryWindowPos(client, &swp) || swp.cx <= 0 || swp.cy <= 0) return;
  try {
    // Three bytes a pixel without padding: a client 5 wide gets 15.
    std::vector<BYTE> row(static_cast<size_t>(swp.cx) * 3);
    for (LONG y = 0; y < swp.cy; ++y) {
      rowFunction(client, row.data(), y, swp.cx);
      const std::span<uint8_t> target = pm::SurfaceRow(client, y);
      // A surface row of another length is skipped, which keeps the copy within bounds.
      if (target.size() == row.size()) std::copy(row.begin(), row.end(), target.begin());
    }
  } catch (...) {
    // No room for a row: the preview stays as it was.
  }
}

}  // namespace quvo::host
