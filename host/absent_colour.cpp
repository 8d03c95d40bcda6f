#include "absent_colour.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "threads/thread_pool.h"

namespace quvo::host {

namespace {

// Saturated colours, each channel one to three steps short of an end: a
// photo's saturated parts are clipped to 0 and 255 by its camera and its
// decoder, or come out of gradients and noise whose channels are not all this
// near the ends at once; a drawing's flat colours are the ends themselves (a
// pure magenta key, black, white) or rounder values. One near each corner of
// the colour cube but black and white, where dark and bright noise lies, and
// two more beside the commonest primaries.
constexpr std::array<Rgb, 8> kCandidates{{
    {1, 254, 3},
    {254, 3, 253},
    {3, 1, 254},
    {253, 254, 2},
    {2, 253, 254},
    {254, 2, 1},
    {253, 1, 3},
    {3, 254, 1},
}};
constexpr uint32_t kAllCandidates = (1u << kCandidates.size()) - 1;

// A pixel's three bytes, as they lie in memory, in the low bytes of a word.
uint32_t Packed(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

uint32_t Packed(Rgb colour, ChannelOrder order) {
  const uint8_t bytes[3] = {order == ChannelOrder::Rgb ? colour.red : colour.blue, colour.green,
                            order == ChannelOrder::Rgb ? colour.blue : colour.red};
  return Packed(bytes);
}

struct CandidateWords {
  std::array<uint32_t, kCandidates.size()> words;
  explicit CandidateWords(ChannelOrder order) {
    for (size_t k = 0; k < kCandidates.size(); ++k) words[k] = Packed(kCandidates[k], order);
  }
};

// The bits of the candidates that pixels [first, last) show.
uint32_t CandidatesSeenOneByOne(const uint8_t* pixels, const uint8_t* clear, size_t first,
                                size_t last, const CandidateWords& candidates) {
  uint32_t seen = 0;
  for (size_t i = first; i < last; ++i) {
    if (clear && clear[i] == 0) continue;
    const uint32_t pixel = Packed(pixels + i * 3);
    for (size_t k = 0; k < candidates.words.size(); ++k)
      if (pixel == candidates.words[k]) seen |= 1u << k;
  }
  return seen;
}

constexpr size_t kBlock = 16;  // pixels a step: 48 bytes, three vectors' worth

#if defined(__SSE2__)

// Four pixels packed in bytes 0 to 11, each moved into a 32-bit lane of its
// own with a top byte of 0. SSE2 has no byte shuffle: two shifts and masks do.
inline __m128i Spread(__m128i x) {
  const __m128i lowSix = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i eightToThirteen =
      _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, 0, 0);
  const __m128i firstOfHalves = _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0);
  const __m128i secondOfHalves =
      _mm_setr_epi8(0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, -1, -1, -1, 0);
  // Pixels 2 and 3 two bytes up, into the high half...
  const __m128i halves =
      _mm_or_si128(_mm_and_si128(x, lowSix), _mm_and_si128(_mm_slli_si128(x, 2), eightToThirteen));
  // ...then the second pixel of each half one byte up.
  return _mm_or_si128(_mm_and_si128(halves, firstOfHalves),
                      _mm_and_si128(_mm_slli_epi64(halves, 8), secondOfHalves));
}

// The bits of the candidates that pixels [0, blocks * kBlock) show, stopping
// early once all are seen.
uint32_t CandidatesSeenInBlocks(const uint8_t* pixels, const uint8_t* clear, size_t blocks,
                                const CandidateWords& candidates) {
  alignas(16) std::array<std::array<uint32_t, 4>, kCandidates.size()> words;
  alignas(16) std::array<std::array<uint32_t, 4>, kCandidates.size()> bits;
  for (size_t k = 0; k < kCandidates.size(); ++k) {
    words[k].fill(candidates.words[k]);
    bits[k].fill(1u << k);
  }
  const __m128i zero = _mm_setzero_si128();
  __m128i seen = zero;  // in each lane, the bits of the candidates its pixels showed
  constexpr size_t kBlocksBetweenLooks = 4096;
  for (size_t block = 0; block < blocks; ++block) {
    const uint8_t* p = pixels + block * kBlock * 3;
    __m128i four[4] = {
        Spread(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        Spread(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12))),
        Spread(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24))),
        // The last four end the block: loaded from its last 16 bytes, not past it.
        Spread(_mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 4)),
    };
    if (clear) {
      // A clear pixel's lane all ones: no candidate's top byte is that.
      const __m128i isClear = _mm_cmpeq_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(clear + block * kBlock)), zero);
      const __m128i low = _mm_unpacklo_epi8(isClear, isClear);
      const __m128i high = _mm_unpackhi_epi8(isClear, isClear);
      four[0] = _mm_or_si128(four[0], _mm_unpacklo_epi16(low, low));
      four[1] = _mm_or_si128(four[1], _mm_unpackhi_epi16(low, low));
      four[2] = _mm_or_si128(four[2], _mm_unpacklo_epi16(high, high));
      four[3] = _mm_or_si128(four[3], _mm_unpackhi_epi16(high, high));
    }
    for (size_t k = 0; k < kCandidates.size(); ++k) {
      const __m128i candidate = _mm_load_si128(reinterpret_cast<const __m128i*>(words[k].data()));
      const __m128i hits = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi32(four[0], candidate), _mm_cmpeq_epi32(four[1], candidate)),
          _mm_or_si128(_mm_cmpeq_epi32(four[2], candidate), _mm_cmpeq_epi32(four[3], candidate)));
      seen = _mm_or_si128(
          seen,
          _mm_and_si128(hits, _mm_load_si128(reinterpret_cast<const __m128i*>(bits[k].data()))));
    }
    if (block % kBlocksBetweenLooks == kBlocksBetweenLooks - 1) {
      alignas(16) std::array<uint32_t, 4> lanes;
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), seen);
      if ((lanes[0] | lanes[1] | lanes[2] | lanes[3]) == kAllCandidates) return kAllCandidates;
    }
  }
  alignas(16) std::array<uint32_t, 4> lanes;
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), seen);
  return lanes[0] | lanes[1] | lanes[2] | lanes[3];
}

#endif

uint32_t CandidatesSeen(const uint8_t* pixels, size_t count, ChannelOrder order,
                        const uint8_t* clear) {
  const CandidateWords candidates(order);
  size_t done = 0;
  uint32_t seen = 0;
#if defined(__SSE2__)
  const size_t blocks = count / kBlock;
  seen = CandidatesSeenInBlocks(pixels, clear, blocks, candidates);
  if (seen == kAllCandidates) return seen;
  done = blocks * kBlock;
#endif
  return seen | CandidatesSeenOneByOne(pixels, clear, done, count, candidates);
}

// The same, the picture shared among the cores: a large one is looked at
// as fast as memory can be read.
uint32_t CandidatesSeenOnEveryCore(const uint8_t* pixels, size_t count, ChannelOrder order,
                                   const uint8_t* clear) {
  constexpr size_t kLeastShare = size_t{1} << 20;  // pixels: less is not worth a thread
  threads::Pool& pool = threads::Pool::Shared();
  const size_t shares = std::min<size_t>(pool.Threads(), count / kLeastShare);
  if (shares <= 1) return CandidatesSeen(pixels, count, order, clear);
  // Whole blocks in every share but the last.
  const size_t share = (count / shares + kBlock - 1) / kBlock * kBlock;
  std::vector<uint32_t> seen(shares, 0);
  pool.ForEach(shares, [&](size_t k) {
    const size_t first = k * share;
    if (first >= count) return;
    seen[k] = CandidatesSeen(pixels + first * 3, std::min(share, count - first), order,
                             clear ? clear + first : nullptr);
  });
  uint32_t all = 0;
  for (const uint32_t s : seen) all |= s;
  return all;
}

}  // namespace

std::span<const Rgb> AbsentColourCandidates() { return kCandidates; }

std::optional<Rgb> FindAbsentColour(const uint8_t* pixels, size_t count, ChannelOrder order,
                                    const uint8_t* clear) {
  const uint32_t seen = CandidatesSeenOnEveryCore(pixels, count, order, clear);
  for (size_t k = 0; k < kCandidates.size(); ++k)
    if ((seen & 1u << k) == 0) return kCandidates[k];
  return LowestAbsentColour(pixels, count, order, clear);
}

std::optional<Rgb> LowestAbsentColour(const uint8_t* pixels, size_t count, ChannelOrder order,
                                      const uint8_t* clear) {
  std::vector<uint64_t> coloursSeen((1u << 24) / 64);  // one bit per colour: 2 MiB
  const int redAt = order == ChannelOrder::Rgb ? 0 : 2;
  const int blueAt = 2 - redAt;
  const uint8_t* p = pixels;
  for (size_t i = 0; i < count; ++i, p += 3) {
    if (clear && clear[i] == 0) continue;
    const uint32_t colour = uint32_t{p[redAt]} << 16 | uint32_t{p[1]} << 8 | p[blueAt];
    coloursSeen[colour / 64] |= uint64_t{1} << (colour % 64);
  }
  for (size_t word = 0; word < coloursSeen.size(); ++word) {
    if (coloursSeen[word] == ~uint64_t{0}) continue;
    const uint32_t colour = static_cast<uint32_t>(word * 64) + std::countr_one(coloursSeen[word]);
    return Rgb{static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
               static_cast<uint8_t>(colour)};
  }
  return std::nullopt;
}

}  // namespace quvo::host
