// A host for tests: offers every service of an EffectCall, records each call
// in order, and owns the images the module hands over.
#pragma once

#include <quvoplug.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quvo::test {

enum class Service {
  DialogInit,
  Progress,
  Finish,
  BeforeComposite,
  AdoptImage,
  CreatePreview,
  PaintPreview
};

struct HostCall {
  Service service;
  LONG a = 0;  // Progress: percent; AdoptImage: width
  LONG b = 0;  // AdoptImage: height
  bool operator==(const HostCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const HostCall& call);

HostCall Progress(LONG percent);
HostCall Adopt(LONG width, LONG height);
inline const HostCall kBeforeComposite{Service::BeforeComposite};
inline const HostCall kFinish{Service::Finish};

// Progress of a render of `height` rows, one report per row.
std::vector<HostCall> RowProgress(LONG height);
// What a complete apply of a width x height image calls, in order.
std::vector<HostCall> ApplyCalls(LONG width, LONG height);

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

  std::vector<HostCall> calls_;
  std::vector<std::vector<BYTE>> adopted_;
  int wrongHostData_ = 0;
};

}  // namespace quvo::test
