// Work cut into numbered pieces, made on the host's pool of threads in any
// order and handed on in order on the thread that asked for it: how the PNG
// and JPEG writers use every core while their bytes stay those of one
// thread. Internal to the codecs.
#pragma once

#include <cstdint>
#include <functional>

namespace quvo::image::detail {

// Makes piece `piece`, on the one thread it was made for. What it makes is
// kept by the caller, in a place of the piece's own, for handOn to take.
using PieceMaker = std::function<void(uint32_t piece)>;

struct OrderedWork {
  uint32_t pieces = 0;
  // 0 for every thread of the pool (one a core the process may use); never
  // more than those or the pieces, one where there is one core.
  unsigned threads = 0;
  // A thread's means of making pieces, asked for once on each thread that
  // takes part, the calling thread first. A helper thread whose maker
  // cannot be made (it throws) takes no part; the calling thread's throws.
  std::function<PieceMaker()> worker;
  // Each piece, on the calling thread, in order, once made.
  std::function<void(uint32_t piece)> handOn;
  // Called on the calling thread every few milliseconds while it waits for
  // the next piece; may be empty.
  std::function<void()> waiting;
};

// Makes and hands on every piece. Pieces are started no further ahead of
// the next one handed on than a couple for each thread, so that what is
// made but not yet handed on stays small. What a maker or handOn throws is
// thrown here once every thread has stopped.
void MakeInOrder(const OrderedWork& work);

// The threads MakeInOrder runs for `pieces` pieces when asked for `asked`
// (fewer start where the pool is busy: the calling thread makes the rest).
unsigned ThreadCount(unsigned asked, uint32_t pieces);

}  // namespace quvo::image::detail
