// Bands of rows filtered and deflated side by side, joined the way parallel
// gzip joins its blocks: every band but the last ends with a sync flush (an
// empty stored block, so the next one starts on a byte boundary), each band
// is primed with the 32 KiB of filtered bytes before it, so that its matches
// reach back as far as one deflate of the whole would, and the bands'
// Adler-32 sums are combined for the trailer.
#include "image/png_image_data.h"

#include <emmintrin.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "image/ordered_work.h"

namespace quvo::image::detail::png {

namespace {

constexpr size_t kBandBytes = 256 * 1024;
constexpr size_t kWindow = 32 * 1024;  // deflate's reach back

// Each search as zlib takes it: level, strategy, and the tuning that
// follows the level (good length, lazy match, nice length, chain), measured
// on the layouts' own residuals beside libpng's defaults.
struct Deflating {
  int level, strategy;
  int goodLength, maxLazy, niceLength, maxChain;  // 0: the level's own
};

Deflating SettingsFor(Search search) {
  switch (search) {
    case Search::kShort:
      return {6, Z_FILTERED, 4, 4, 16, 16};
    case Search::kLong:
      return {6, Z_FILTERED, 4, 16, 128, 32};
    case Search::kRuns:
      return {1, Z_RLE, 0, 0, 0, 0};
    case Search::kLazy:
      break;
  }
  return {6, Z_DEFAULT_STRATEGY, 4, 8, 64, 64};
}

// CMF and FLG of a zlib stream with a 32 KiB window, FLG telling the level
// as deflate itself would.
std::array<uint8_t, 2> ZlibHeader(const Deflating& settings) {
  const unsigned level = settings.strategy >= Z_HUFFMAN_ONLY || settings.level < 2 ? 0
                         : settings.level < 6                                      ? 1
                         : settings.level == 6                                     ? 2
                                                                                   : 3;
  constexpr unsigned kCmf = 0x78;
  unsigned flg = level << 6;
  flg += 31 - (kCmf * 256 + flg) % 31;
  return {static_cast<uint8_t>(kCmf), static_cast<uint8_t>(flg)};
}

enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kPaeth = 4 };

// |r| of the residuals taken as signed bytes, summed by 16 at a time.
inline __m128i AbsoluteSum(__m128i residual) {
  const __m128i magnitude = _mm_min_epu8(residual, _mm_sub_epi8(_mm_setzero_si128(), residual));
  return _mm_sad_epu8(magnitude, _mm_setzero_si128());
}

inline uint64_t Total(__m128i sums) {
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  return halves[0] + halves[1];
}

inline uint32_t Magnitude(uint8_t residual) { return residual < 128 ? residual : 256u - residual; }

// Sub into `sub` and Up into `up`, with the sums of their residuals'
// magnitudes.
void SubAndUp(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* sub,
              uint8_t* up, uint64_t& subSum, uint64_t& upSum) {
  uint64_t subTotal = 0, upTotal = 0;
  size_t i = 0;
  for (; i < std::min(bpp, n); ++i) {
    sub[i] = row[i];
    up[i] = static_cast<uint8_t>(row[i] - prev[i]);
    subTotal += Magnitude(sub[i]);
    upTotal += Magnitude(up[i]);
  }
  __m128i subSums = _mm_setzero_si128(), upSums = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    const __m128i s = _mm_sub_epi8(here, left), u = _mm_sub_epi8(here, above);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sub + i), s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(up + i), u);
    subSums = _mm_add_epi64(subSums, AbsoluteSum(s));
    upSums = _mm_add_epi64(upSums, AbsoluteSum(u));
  }
  for (; i < n; ++i) {
    sub[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
    up[i] = static_cast<uint8_t>(row[i] - prev[i]);
    subTotal += Magnitude(sub[i]);
    upTotal += Magnitude(up[i]);
  }
  subSum = subTotal + Total(subSums);
  upSum = upTotal + Total(upSums);
}

void Up(const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(here, above));
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
}

inline __m128i Absolute16(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Paeth's guess for eight samples widened to 16 bits: whichever of left,
// above and above-left is nearest to left + above - above-left, in that
// order on a tie.
inline __m128i PaethGuess(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = Absolute16(_mm_sub_epi16(b, c));
  const __m128i pb = Absolute16(_mm_sub_epi16(a, c));
  const __m128i pc = Absolute16(_mm_add_epi16(_mm_sub_epi16(a, c), _mm_sub_epi16(b, c)));
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i cOverB = _mm_cmpgt_epi16(pb, pc);
  const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(cOverB, b), _mm_and_si128(cOverB, c));
  return _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, bOrC));
}

inline uint8_t PaethGuess(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void Paeth(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
  size_t i = 0;
  // No left or above-left in the first pixel: the guess is the byte above.
  for (; i < std::min(bpp, n); ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const auto load = [](const uint8_t* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i a = load(row + i - bpp), b = load(prev + i), c = load(prev + i - bpp);
    const __m128i low = PaethGuess(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                   _mm_unpacklo_epi8(c, zero));
    const __m128i high = PaethGuess(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                    _mm_unpackhi_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_sub_epi8(load(row + i), _mm_packus_epi16(low, high)));
  }
  for (; i < n; ++i)
    out[i] = static_cast<uint8_t>(row[i] - PaethGuess(row[i - bpp], prev[i], prev[i - bpp]));
}

struct Band {
  std::vector<uint8_t> bytes;  // raw deflate
  uLong adler = 0;             // of the band's filtered bytes
  size_t length = 0;           // and how many they are
};

// One thread's means of making bands: its deflate stream and row buffers,
// kept from band to band.
class BandMaker {
 public:
  explicit BandMaker(const RowFormat& format, const RowSource& source)
      : format_(format),
        source_(source),
        bandRows_(BandRows(format.rowBytes)),
        windowRows_(static_cast<uint32_t>((kWindow + format.rowBytes) / (format.rowBytes + 1))),
        row_(format.fillBytes),
        prev_(format.fillBytes),
        scratch_(format.rowBytes),
        settings_(SettingsFor(format.search)) {
    if (deflateInit2(&stream_, settings_.level, Z_DEFLATED, -15, 8, settings_.strategy) != Z_OK)
      throw std::bad_alloc();
  }
  BandMaker(const BandMaker&) = delete;
  BandMaker& operator=(const BandMaker&) = delete;
  ~BandMaker() { deflateEnd(&stream_); }

  Band Make(uint32_t band, bool last) {
    const uint32_t firstRow = band * bandRows_;
    const uint32_t endRow = std::min(format_.height, firstRow + bandRows_);
    const uint32_t before = std::min(firstRow, windowRows_);
    Filter(firstRow - before, endRow);

    const size_t stride = format_.rowBytes + 1;
    const size_t primed = std::min(kWindow, before * stride);
    Band out;
    const uint8_t* data = filtered_.data() + before * stride;
    out.length = (endRow - firstRow) * stride;
    out.adler = adler32_z(adler32_z(0, nullptr, 0), data, out.length);

    if (deflateReset(&stream_) != Z_OK ||
        (settings_.maxChain > 0 && deflateTune(&stream_, settings_.goodLength, settings_.maxLazy,
                                               settings_.niceLength, settings_.maxChain) != Z_OK) ||
        (primed > 0 &&
         deflateSetDictionary(&stream_, data - primed, static_cast<uInt>(primed)) != Z_OK))
      throw std::logic_error("deflate refused its settings");
    out.bytes.resize(deflateBound(&stream_, out.length) + 16);
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(out.length);
    size_t made = 0;
    for (;;) {
      stream_.next_out = out.bytes.data() + made;
      stream_.avail_out = static_cast<uInt>(out.bytes.size() - made);
      const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
      if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END)
        throw std::logic_error("deflate failed");
      made = out.bytes.size() - stream_.avail_out;
      // A flush is complete once it leaves room unused.
      if (result == Z_STREAM_END || (!last && stream_.avail_out > 0)) break;
      out.bytes.resize(out.bytes.size() * 2);
    }
    out.bytes.resize(made);
    return out;
  }

 private:
  // Rows [from, to) filtered into filtered_, each after its type.
  void Filter(uint32_t from, uint32_t to) {
    const size_t n = format_.rowBytes, stride = n + 1;
    filtered_.resize((to - from) * stride);
    if (from > 0)
      source_(from - 1, prev_.data());
    else
      std::fill(prev_.begin(), prev_.end(), 0);
    for (uint32_t y = from; y < to; ++y) {
      source_(y, row_.data());
      uint8_t* out = filtered_.data() + (y - from) * stride;
      switch (format_.filter) {
        case RowFilter::kNone:
          out[0] = kNone;
          std::memcpy(out + 1, row_.data(), n);
          break;
        case RowFilter::kUp:
          out[0] = kUp;
          Up(row_.data(), prev_.data(), n, out + 1);
          break;
        case RowFilter::kPaeth:
          out[0] = kPaeth;
          Paeth(row_.data(), prev_.data(), n, format_.pixelBytes, out + 1);
          break;
        case RowFilter::kSubOrUp: {
          // Sub, unless Up leaves residuals less than half as large: Sub's
          // runs along a row deflate better than their sums tell.
          uint64_t subSum = 0, upSum = 0;
          SubAndUp(row_.data(), prev_.data(), n, format_.pixelBytes, out + 1, scratch_.data(),
                   subSum, upSum);
          out[0] = kSub;
          if (2 * upSum < subSum) {
            out[0] = kUp;
            std::memcpy(out + 1, scratch_.data(), n);
          }
          break;
        }
      }
      std::swap(row_, prev_);
    }
  }

  const RowFormat& format_;
  const RowSource& source_;
  const uint32_t bandRows_;
  const uint32_t windowRows_;  // rows whose filtered bytes fill the window
  std::vector<uint8_t> row_, prev_, scratch_, filtered_;
  const Deflating settings_;
  z_stream stream_{};
};

}  // namespace

uint32_t BandRows(size_t rowBytes) {
  return static_cast<uint32_t>(std::max<size_t>(1, kBandBytes / (rowBytes + 1)));
}

size_t SmallestOf(std::span<const RowFormat> candidates, const RowSource& source,
                  unsigned threads) {
  if (candidates.size() < 2) return 0;
  const RowFormat& first = candidates.front();
  const uint32_t bandRows = BandRows(first.rowBytes);
  const auto bands = static_cast<uint32_t>((uint64_t{first.height} + bandRows - 1) / bandRows);
  // Four bands from the middles of the picture's quarters; a small picture's
  // every band.
  constexpr uint32_t kSamples = 4;
  std::vector<uint32_t> sampled;
  if (bands <= kSamples) {
    for (uint32_t band = 0; band < bands; ++band) sampled.push_back(band);
  } else {
    for (uint32_t k = 0; k < kSamples; ++k)
      sampled.push_back(static_cast<uint32_t>((uint64_t{2 * k + 1} * bands) / (2 * kSamples)));
  }
  const auto perCandidate = static_cast<uint32_t>(sampled.size());
  std::vector<size_t> sizes(candidates.size() * perCandidate, 0);
  MakeInOrder({
      .pieces = static_cast<uint32_t>(sizes.size()),
      .threads = threads,
      .worker = [&]() -> PieceMaker {
        auto makers = std::make_shared<std::vector<std::unique_ptr<BandMaker>>>(candidates.size());
        return [&, makers](uint32_t piece) {
          const size_t candidate = piece / perCandidate;
          std::unique_ptr<BandMaker>& maker = (*makers)[candidate];
          if (!maker) maker = std::make_unique<BandMaker>(candidates[candidate], source);
          const uint32_t band = sampled[piece % perCandidate];
          sizes[piece] = maker->Make(band, band + 1 == bands).bytes.size();
        };
      },
      .handOn = [](uint32_t) {},
  });
  size_t best = 0;
  uint64_t bestSize = UINT64_MAX;
  for (size_t candidate = 0; candidate < candidates.size(); ++candidate) {
    uint64_t total = 0;
    for (uint32_t k = 0; k < perCandidate; ++k) total += sizes[candidate * perCandidate + k];
    if (total < bestSize) best = candidate, bestSize = total;
  }
  return best;
}

void CompressRows(const RowFormat& format, const RowSource& source, unsigned threads,
                  const StreamSink& sink) {
  const uint32_t bandRows = BandRows(format.rowBytes);
  const auto bands = static_cast<uint32_t>((uint64_t{format.height} + bandRows - 1) / bandRows);
  std::vector<Band> made(bands);

  const std::array<uint8_t, 2> header = ZlibHeader(SettingsFor(format.search));
  sink(header, 0);
  uLong adler = adler32_z(0, nullptr, 0);
  MakeInOrder({
      .pieces = bands,
      .threads = threads,
      .worker = [&]() -> PieceMaker {
        auto maker = std::make_shared<BandMaker>(format, source);
        return [&made, maker, bands](uint32_t band) {
          made[band] = maker->Make(band, band + 1 == bands);
        };
      },
      .handOn =
          [&](uint32_t band) {
            const Band done = std::move(made[band]);
            adler = adler32_combine(adler, done.adler, static_cast<z_off_t>(done.length));
            sink(done.bytes, std::min(format.height, (band + 1) * bandRows));
          },
  });
  const uint8_t trailer[] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                             static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  sink(trailer, format.height);
}

}  // namespace quvo::image::detail::png
