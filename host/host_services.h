// The services the host offers an effect through its EffectCall: told when
// the dialog opens and how far the apply has come, handed the image the
// effect delivers, asked for the preview's window and to paint it. The
// module calls them as plain functions; they serve the one run in progress,
// and nothing may throw out of them.
#pragma once

#include <pmwin.h>
#include <quvoplug.h>

#include <functional>
#include <string>

#include "picture.h"

namespace quvo::host {

class HostServices {
 public:
  // Puts the services in `call` for as long as this lives. `image` is the
  // picture `call` hands the effect; an image it delivers replaces it, and
  // `call` then hands the new one. `progress` hears the apply's percentage
  // (-1 when it is done).
  HostServices(EffectCall& call, HostImage& image, std::function<void(LONG percent)> progress);
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  // The effect's dialog once it has opened, else NULLHANDLE.
  HWND dialog() const { return dialog_; }
  // Told of the dialog as the effect makes it ready, before it shows.
  void WhenDialogOpens(std::function<void(HWND dialog)> told) { dialogOpens_ = std::move(told); }
  // Images the effect handed over, whether taken or not.
  int adoptions() const { return adoptions_; }
  // Why an image handed over could not be taken; empty when none was refused.
  const std::string& deliveryProblem() const { return deliveryProblem_; }

 private:
  static void OnDialogInit(HWND dialog);
  static void OnProgress(LONG percent, ULONG);
  static ULONG OnFinish(ULONG);
  static void OnBeforeComposite();
  static void OnAdoptImage(BYTE* pixels, LONG width, LONG height);
  static HWND OnCreatePreview(HWND dialog, ULONG id, PFNWP windowProc, EffectCall*);
  static void OnPaintPreview(HWND client, ULONG, PFN_PREVIEWROW rowFunction);

  static inline HostServices* serving = nullptr;

  EffectCall& call_;
  HostImage& image_;
  std::function<void(LONG)> progress_;
  std::function<void(HWND)> dialogOpens_;
  HWND dialog_ = NULLHANDLE;
  int adoptions_ = 0;
  std::string deliveryProblem_;
};

}  // namespace quvo::host
