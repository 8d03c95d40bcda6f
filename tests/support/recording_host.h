// A host for tests: offers every service of an EffectCall, records each call
// in order, and owns the images the module hands over.
#pragma once

#include <quvoplug.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "concat.h"

namespace quvo::test {

enum class Service {
  DialogInit,
  Progress,
  Finish,
  BeforeComposite,
  AdoptImage,
  CreatePreview,
  PaintPreview,
  Pointer  // not a service: the desktop pointer changed
};

// One call, with what it carries; the fields a service does not carry stay 0.
struct HostCall {
  Service service;
  LONG percent = 0;     // Progress
  LONG width = 0;       // AdoptImage: the image's; PaintPreview: the client's
  LONG height = 0;      // the same
  ULONG controlId = 0;  // CreatePreview: the control the preview stands over
  LONG shape = 0;       // Pointer: SPTR_*
  bool operator==(const HostCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const HostCall& call);

HostCall Progress(LONG percent);
HostCall Adopt(LONG width, LONG height);
HostCall Paint(LONG width, LONG height);
HostCall CreatePreview(ULONG id);
HostCall Pointer(LONG shape);
inline const HostCall kBeforeComposite{Service::BeforeComposite};
inline const HostCall kFinish{Service::Finish};
inline const HostCall kDialogInit{Service::DialogInit};

// Progress of a render of `height` rows, one report per row.
std::vector<HostCall> RowProgress(LONG height);
// What a complete apply of a width x height image calls, in order.
std::vector<HostCall> ApplyCalls(LONG width, LONG height);

// One painting of the preview (kPreviewWidth x kPreviewHeight), under the
// wait pointer.
std::vector<HostCall> PreviewPaintCalls();
// The settings dialog opening: initialised, its preview made and painted.
std::vector<HostCall> OpeningCalls();

class RecordingHost {
 public:
  // hostData identifies the host to its services; FinishProc answers it.
  static constexpr ULONG kHostData = 0x5EED1234u;
  static constexpr ULONG kFinishResult = 0x0F1A15EDu;

  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // An EffectCall over `pixels`, every service set and every host-owned
  // byte filled with a marker, so a write by the module shows.
  EffectCall MakeCall(const std::vector<BYTE>& pixels, LONG width, LONG height, void* pluginData,
                      HMODULE module, HAB anchor) const;

  const std::vector<HostCall>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Called as each call is recorded, to look at the windows at that moment.
  void OnCall(std::function<void(const HostCall&)> observer) { onCall_ = std::move(observer); }

  // One painting of the preview: the rows the module gave, as painted on
  // the client's surface (blue, green, red; row 0 at the bottom).
  struct PreviewPaint {
    HWND client = NULLHANDLE;
    LONG width = 0;
    LONG height = 0;
    std::vector<BYTE> pixels;
  };
  const std::vector<PreviewPaint>& paints() const { return paints_; }
  // The frame CreatePreviewProc made last, and the client positions seen by
  // DialogInitProc (red, green, blue, spacing sliders).
  HWND previewFrame() const { return previewFrame_; }
  const std::vector<LONG>& slidersAtInit() const { return slidersAtInit_; }
  // Whether the dialog was the active window when the preview was asked for.
  bool activeAtCreatePreview() const { return activeAtCreatePreview_; }
  // The images handed over, in order; the host frees them.
  const std::vector<std::vector<BYTE>>& adopted() const { return adopted_; }
  // hostData values the services received other than kHostData.
  int wrongHostData() const { return wrongHostData_; }

 private:
  static void OnDialogInit(HWND dialog);
  static void OnProgress(LONG percent, ULONG hostData);
  static ULONG OnFinish(ULONG hostData);
  static void OnBeforeComposite();
  static void OnAdoptImage(BYTE* pixels, LONG width, LONG height);
  static HWND OnCreatePreview(HWND dialog, ULONG id, PFNWP windowProc, EffectCall* call);
  static void OnPaintPreview(HWND client, ULONG hostData, PFN_PREVIEWROW rowFunction);

  void Record(const HostCall& call);

  std::vector<HostCall> calls_;
  std::function<void(const HostCall&)> onCall_;
  std::vector<PreviewPaint> paints_;
  HWND previewFrame_ = NULLHANDLE;
  std::vector<LONG> slidersAtInit_;
  bool activeAtCreatePreview_ = false;
  std::vector<std::vector<BYTE>> adopted_;
  int wrongHostData_ = 0;
};

}  // namespace quvo::test
