/*
 * Builds TIFF files in memory by having libtiff write them to a temporary file, which is then read
 * back and deleted. The fields go in first, since libtiff sizes its rows, strips and tiles from
 * them, and the samples follow as scanlines or tiles. A second route takes such a finished file,
 * hands each coded strip or tile to a caller's function and writes the result raw under the same
 * fields, so the coder never sees the change. Failures of libtiff are reported as test failures,
 * and a file that cannot be opened gives empty bytes.
 */
#include "tiff_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quvo::image::test {

namespace {

// The order matters: libtiff knows the predictor tag only once the compression that uses it is
// set, reads the colour map's length from the bits per sample, and checks the extra samples
// against the samples per pixel.
void SetFields(TIFF* tiff, const TiffFields& f, uint32_t width) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, f.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, f.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, f.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, f.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, f.compression);
  if (f.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, f.predictor);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               f.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (!f.extraSamples.empty())
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(f.extraSamples.size()),
                 f.extraSamples.data());
  if (!f.colourMap.empty()) {
    // The map is three runs laid end to end: at 8 bits its 768 values give n = 256, so green
    // starts at 256 and blue at 512.
    const size_t n = f.colourMap.size() / 3;
    TIFFSetField(tiff, TIFFTAG_COLORMAP, f.colourMap.data(), f.colourMap.data() + n,
                 f.colourMap.data() + 2 * n);
  }
  if (f.tileSize) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, f.tileSize);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, f.tileSize);
  } else {
    // The default strip size is worked out from the width, bits, samples and planar layout, so
    // those must already be set.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 f.rowsPerStrip ? f.rowsPerStrip : TIFFDefaultStripSize(tiff, 0));
  }
  // Runs last, so that it can override what was set above.
  if (f.more) f.more(tiff);
}

}  // namespace

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The process id keeps test processes running side by side apart; within one process the same name
// gives the same path.
std::string TempPath(const char* name) {
  return testing::TempDir() + "/" + std::to_string(::getpid()) + "-" + name;
}

Bytes Doubled(const Bytes& samples) {
  Bytes wide;
  wide.reserve(samples.size() * 2);
  for (const uint8_t b : samples) wide.insert(wide.end(), {b, b});
  return wide;
}

Bytes MakeTiff(const TiffFields& f) {
  const std::string path = TempPath("fixture.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), f.mode);
  if (!tiff) {
    ADD_FAILURE() << "TIFFOpen";
    return {};
  }
  // Separate planes are written one at a time with one sample per pixel; otherwise a single pass
  // carries them all.
  const int planes = f.separate ? f.samples : 1;
  const int perChunk = f.separate ? 1 : f.samples;
  for (int page = 0; page < f.pages; ++page) {
    const uint32_t width = page == 0 ? f.width : f.width / 2;
    SetFields(tiff, f, width);
    // Rounded up to whole bytes: 10 one-bit pixels take 2. It follows the first page's width even
    // on later pages, because it steps through the source data; a narrower page takes the left
    // part of each row.
    const size_t stride = (size_t{f.width} * perChunk * f.bits + 7) / 8;
    for (int plane = 0; plane < planes; ++plane) {
      const uint8_t* rows = f.data.data() + plane * stride * f.height;
      if (!f.tileSize) {
        // libtiff may alter the buffer it is given, for instance when swapping bytes, so each row
        // is copied out of the const data.
        std::vector<uint8_t> row(stride);
        for (uint32_t y = 0; y < f.height; ++y) {
          std::memcpy(row.data(), rows + y * stride, stride);
          EXPECT_GE(TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(plane)), 0);
        }
        continue;
      }
      // Tiles of byte-sized samples, cut from the rows.
      const size_t pixelBytes = static_cast<size_t>(perChunk) * f.bits / 8;
      std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)));
      for (uint32_t top = 0; top < f.height; top += f.tileSize)
        for (uint32_t left = 0; left < width; left += f.tileSize) {
          // Tiles at the right and bottom edges are stored full size, so what the picture doesn't
          // cover must be zero and not left from the tile before. With width 40 and tiles of 32,
          // the second tile has 8 columns of picture and 24 of zeros.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = top; y < std::min(top + f.tileSize, f.height); ++y)
            for (uint32_t x = left; x < std::min(left + f.tileSize, width); ++x)
              std::memcpy(&tile[((y - top) * f.tileSize + (x - left)) * pixelBytes],
                          rows + y * stride + x * pixelBytes, pixelBytes);
          EXPECT_GE(TIFFWriteTile(tiff, tile.data(), left, top, 0, static_cast<uint16_t>(plane)),
                    0);
        }
    }
    EXPECT_TRUE(TIFFWriteDirectory(tiff));
  }
  // Closing flushes the file, so it must come before the reading back.
  TIFFClose(tiff);
  Bytes bytes = ReadFile(path);
  std::remove(path.c_str());
  return bytes;
}

Bytes MakeTiffWithChunks(const TiffFields& f,
                         const std::function<void(uint32_t chunk, Bytes& coded)>& change) {
  // Named apart from the file MakeTiff uses and removes.
  const std::string whole = TempPath("whole.tif");
  {
    const Bytes bytes = MakeTiff(f);
    std::ofstream(whole, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  TIFF* from = TIFFOpen(whole.c_str(), "r");
  const std::string path = TempPath("changed.tif");
  TIFF* to = TIFFOpen(path.c_str(), f.mode);
  if (!from || !to) {
    ADD_FAILURE() << "TIFFOpen";
    if (from) TIFFClose(from);
    if (to) TIFFClose(to);
    return {};
  }
  SetFields(to, f, f.width);
  // JPEG's tables are made by its coder, which raw writing passes by.
  uint32_t tablesSize = 0;
  void* tables = nullptr;
  if (TIFFGetField(from, TIFFTAG_JPEGTABLES, &tablesSize, &tables))
    TIFFSetField(to, TIFFTAG_JPEGTABLES, tablesSize, tables);
  const bool tiled = TIFFIsTiled(from);
  const uint32_t chunks = tiled ? TIFFNumberOfTiles(from) : TIFFNumberOfStrips(from);
  for (uint32_t i = 0; i < chunks; ++i) {
    // The count covers strips and tiles alike, and is the coded size, not the decoded one.
    Bytes coded(static_cast<size_t>(TIFFGetStrileByteCount(from, i)));
    const tmsize_t got =
        tiled ? TIFFReadRawTile(from, i, coded.data(), static_cast<tmsize_t>(coded.size()))
              : TIFFReadRawStrip(from, i, coded.data(), static_cast<tmsize_t>(coded.size()));
    EXPECT_EQ(got, static_cast<tmsize_t>(coded.size()));
    change(i, coded);
    // The size is taken afresh, so `change` may shorten or lengthen the chunk.
    const tmsize_t put =
        tiled ? TIFFWriteRawTile(to, i, coded.data(), static_cast<tmsize_t>(coded.size()))
              : TIFFWriteRawStrip(to, i, coded.data(), static_cast<tmsize_t>(coded.size()));
    EXPECT_EQ(put, static_cast<tmsize_t>(coded.size()));
  }
  TIFFClose(from);
  TIFFClose(to);
  Bytes bytes = ReadFile(path);
  std::remove(whole.c_str());
  std::remove(path.c_str());
  return bytes;
}

}  // namespace quvo::image::test
