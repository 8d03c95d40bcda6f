// PNG's image data made on every core: the rows filtered and deflated in
// bands of a fixed number of rows, each band's deflate primed with the
// filtered bytes before it and ended on a byte boundary, so that the bands
// join into one zlib stream whose bytes do not depend on how many threads
// made it. Internal to the PNG codec; no libpng here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace quvo::image::detail::png {

// What each row becomes before deflate.
enum class RowFilter : uint8_t {
  kNone,     // the row as stored
  kUp,       // less the row above
  kPaeth,    // less Paeth's guess from the left, above and above-left
  kSubOrUp,  // less the pixel to the left, or Up where that leaves far smaller residuals
};

// How deflate looks for repeats.
enum class Search : uint8_t {
  kLazy,   // level 6 with chains of 64 and lazy matching up to 8
  kShort,  // level 6, chains of 16 and matches preferred short, for filtered residuals
  kLong,   // level 6, chains of 32 and lazy matching up to 16
  kRuns,   // only repeats of the byte before (runs), for flat residuals
};

struct RowFormat {
  uint32_t height = 0;
  size_t rowBytes = 0;    // a row as stored, without its filter type
  size_t fillBytes = 0;   // what the row source may write into, at least rowBytes
  size_t pixelBytes = 1;  // how far back Sub and Paeth look: a pixel's bytes, at least 1
  RowFilter filter = RowFilter::kSubOrUp;
  Search search = Search::kLazy;
};

// Writes row y into `row` (fillBytes long), its first rowBytes as stored.
// Called from several threads at once, each with a row of its own.
using RowSource = std::function<void(uint32_t y, uint8_t* row)>;

// Takes the stream piece by piece in order, on the thread that called
// CompressRows, with how many rows the stream holds so far.
using StreamSink = std::function<void(std::span<const uint8_t> bytes, uint32_t rowsDone)>;

// The zlib stream of the rows, filtered, handed to `sink` band by band;
// made by `threads` threads (0: one for each core), never more than the
// machine has cores. Throws std::bad_alloc when memory runs out, and what
// `source` or `sink` throw.
void CompressRows(const RowFormat& format, const RowSource& source, unsigned threads,
                  const StreamSink& sink);

// Of `candidates` (ways to filter and deflate the same rows, alike but for
// their filter and search), the index of the one whose image data comes out
// smallest in a sample of the bands spread over the picture, each made as
// the stream makes it; the first of those alike. The choice does not depend
// on `threads`.
size_t SmallestOf(std::span<const RowFormat> candidates, const RowSource& source, unsigned threads);

// How many rows of rowBytes a band holds: about 256 KiB of filtered bytes.
uint32_t BandRows(size_t rowBytes);

}  // namespace quvo::image::detail::png
