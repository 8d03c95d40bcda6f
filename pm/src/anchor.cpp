// Anchor blocks and message queues: a host gets an anchor block before it
// uses the window system and hands it to the modules it loads.
#include "state.h"

using namespace pm::detail;

extern "C" {

HAB WinInitialize(ULONG /*flOptions*/) {
  return Guarded<HAB>(NULLHANDLE, [] {
    State& s = S();
    HAB hab = s.nextAnchor++;
    s.anchors.insert(hab);
    return hab;
  });
}

BOOL WinTerminate(HAB hab) { return S().anchors.erase(hab) ? TRUE : FALSE; }

HMQ WinCreateMsgQueue(HAB hab, LONG /*cmsg*/) {
  return Guarded<HMQ>(NULLHANDLE, [&] {
    if (!IsAnchor(hab)) return NULLHANDLE;
    State& s = S();
    HMQ hmq = s.nextQueue++;
    s.queues.insert(hmq);
    return hmq;
  });
}

BOOL WinDestroyMsgQueue(HMQ hmq) { return S().queues.erase(hmq) ? TRUE : FALSE; }

}  // extern "C"
