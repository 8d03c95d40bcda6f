// The helper the PNG and JPEG writers make their pieces with: every piece
// made once and handed on in order on the calling thread, no more started
// ahead than it allows, and a failure thrown once every thread has stopped,
// with helpers that cannot get a maker left out, and called from the pool's
// own threads too.
#include "image/ordered_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "threads/thread_pool.h"

namespace quvo::image::detail {
namespace {

TEST(OrderedWork, EveryPieceMadeOnceAndHandedOnInOrder) {
  for (const uint32_t pieces : {1u, 5u, 200u}) {
    for (const unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::to_string(pieces) + " pieces, " + std::to_string(threads) + " threads");
      const std::thread::id caller = std::this_thread::get_id();
      std::vector<std::atomic<int>> made(pieces);
      std::vector<uint32_t> handed;
      std::atomic<int> started{0};
      int most = 0;  // pieces started and not handed on
      bool elsewhere = false;
      MakeInOrder({.pieces = pieces,
                   .threads = threads,
                   .worker = [&]() -> PieceMaker {
                     return [&](uint32_t piece) {
                       ++started;
                       ++made[piece];
                     };
                   },
                   .handOn =
                       [&](uint32_t piece) {
                         elsewhere = elsewhere || std::this_thread::get_id() != caller;
                         EXPECT_EQ(made[piece].load(), 1) << "piece " << piece;
                         most = std::max(most, started.load() - static_cast<int>(handed.size()));
                         handed.push_back(piece);
                       }});
      ASSERT_EQ(handed.size(), pieces);
      for (uint32_t i = 0; i < pieces; ++i) EXPECT_EQ(handed[i], i);
      for (const auto& count : made) EXPECT_EQ(count.load(), 1);
      EXPECT_FALSE(elsewhere);
      EXPECT_LE(most, static_cast<int>(2 * ThreadCount(threads, pieces)));
    }
  }
}

TEST(OrderedWork, AFailureIsThrownAndNothingAfterItHandedOn) {
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<uint32_t> handed;
    EXPECT_THROW(MakeInOrder({.pieces = 100,
                              .threads = threads,
                              .worker = [&]() -> PieceMaker {
                                return [](uint32_t piece) {
                                  if (piece == 37) throw std::runtime_error("piece 37");
                                };
                              },
                              .handOn = [&](uint32_t piece) { handed.push_back(piece); }}),
                 std::runtime_error);
    ASSERT_LE(handed.size(), 37u);
    for (uint32_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i], i);
  }
}

// Helper threads whose maker cannot be made leave the work to the others;
// the calling thread's own failure is thrown.
TEST(OrderedWork, HelpersWithoutAMakerAreLeftOut) {
  const std::thread::id caller = std::this_thread::get_id();
  uint32_t handed = 0;
  MakeInOrder({.pieces = 50,
               .threads = 8,
               .worker = [&]() -> PieceMaker {
                 if (std::this_thread::get_id() != caller) throw std::bad_alloc();
                 return [](uint32_t) {};
               },
               .handOn = [&](uint32_t piece) { EXPECT_EQ(piece, handed++); }});
  EXPECT_EQ(handed, 50u);

  EXPECT_THROW(MakeInOrder({.pieces = 50,
                            .threads = 8,
                            .worker = []() -> PieceMaker { throw std::bad_alloc(); },
                            .handOn = [](uint32_t) {}}),
               std::bad_alloc);
}

// Writers run from the pool's own work (a batch's pictures, each written on
// a thread of the pool) still hand every piece on in order: a writer whose
// helpers never start, the pool being busy, makes its pieces itself.
TEST(OrderedWork, MadeInOrderFromThePoolsOwnWork) {
  threads::Pool& pool = threads::Pool::Shared();
  const size_t writers = 2 * pool.Threads();
  std::vector<int> inOrder(writers, 0);
  pool.ForEach(writers, [&](size_t writer) {
    uint32_t handed = 0;
    bool ordered = true;
    MakeInOrder({.pieces = 40,
                 .threads = 0,
                 .worker = []() -> PieceMaker { return [](uint32_t) {}; },
                 .handOn = [&](uint32_t piece) { ordered = ordered && piece == handed++; }});
    inOrder[writer] = ordered && handed == 40;
  });
  for (size_t writer = 0; writer < writers; ++writer)
    EXPECT_EQ(inOrder[writer], 1) << "writer " << writer;
}

}  // namespace
}  // namespace quvo::image::detail
