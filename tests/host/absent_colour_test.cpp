// The transparent colour: the first candidate no counted pixel shows, found
// sixteen pixels at a time with the rest one by one, and the lowest absent
// colour where every candidate is there.
#include "absent_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "fixtures.h"
#include "picture.h"

namespace {

using quvo::host::AbsentColourCandidates;
using quvo::host::ChannelOrder;
using quvo::host::FindAbsentColour;
using quvo::host::Rgb;

constexpr Rgb kGrey{128, 128, 128};

// Pixels of one colour, set one by one in the order given, with a clear
// mask that counts every pixel until one is cleared.
struct Pixels {
  ChannelOrder order;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> clear;

  Pixels(size_t count, ChannelOrder order, Rgb fill = kGrey)
      : order(order), bytes(count * 3), clear(count, 255) {
    for (size_t i = 0; i < count; ++i) Set(i, fill);
  }
  size_t count() const { return clear.size(); }
  void Set(size_t i, Rgb c) {
    bytes[i * 3] = order == ChannelOrder::Rgb ? c.red : c.blue;
    bytes[i * 3 + 1] = c.green;
    bytes[i * 3 + 2] = order == ChannelOrder::Rgb ? c.blue : c.red;
  }
  std::optional<Rgb> Absent(bool withClear = false) const {
    return FindAbsentColour(bytes.data(), count(), order, withClear ? clear.data() : nullptr);
  }
};

Rgb Candidate(size_t k) { return AbsentColourCandidates()[k]; }

class EitherOrder : public ::testing::TestWithParam<ChannelOrder> {};

INSTANTIATE_TEST_SUITE_P(AbsentColour, EitherOrder,
                         ::testing::Values(ChannelOrder::Rgb, ChannelOrder::Bgr),
                         [](const auto& info) {
                           return info.param == ChannelOrder::Rgb ? "Rgb" : "Bgr";
                         });

TEST(AbsentColour, CandidatesAreDistinctAndNoneIsBlackOrWhite) {
  const auto candidates = AbsentColourCandidates();
  ASSERT_GE(candidates.size(), 2u);
  for (size_t k = 0; k < candidates.size(); ++k) {
    EXPECT_NE(candidates[k], (Rgb{0, 0, 0}));
    EXPECT_NE(candidates[k], (Rgb{255, 255, 255}));
    for (size_t j = 0; j < k; ++j) EXPECT_NE(candidates[j], candidates[k]) << j << " " << k;
  }
}

// Candidates 0 to k - 1 spread over the picture leave candidate k, wherever
// they lie: each place in a block of sixteen, and the pixels after the last
// whole block.
TEST_P(EitherOrder, TheFirstCandidateNoPixelShowsWhereverTheOthersLie) {
  const size_t count = 16 * 3 + 5;
  for (size_t k = 0; k < AbsentColourCandidates().size(); ++k) {
    for (size_t first = 0; first < count; ++first) {
      Pixels pixels(count, GetParam());
      for (size_t j = 0; j < k; ++j) pixels.Set((first + j * 7) % count, Candidate(j));
      EXPECT_EQ(pixels.Absent(), Candidate(k)) << "candidates before " << k << " from " << first;
    }
  }
}

TEST_P(EitherOrder, AnyPictureSizeHasEveryPixelLookedAt) {
  for (size_t count = 1; count <= 70; ++count) {
    Pixels pixels(count, GetParam());
    pixels.Set(count - 1, Candidate(0));
    EXPECT_EQ(pixels.Absent(), Candidate(1)) << count << " pixels";
  }
}

// Large enough to be shared among threads where there are cores for them:
// candidates at the first pixel, at the last and on either side of where
// shares of any count meet, each found; a clear one at the end not.
TEST_P(EitherOrder, ALargePictureIsLookedAtWhole) {
  constexpr size_t kCount = (size_t{1} << 22) + 37;
  Pixels pixels(kCount, GetParam());
  pixels.Set(0, Candidate(0));
  pixels.Set(kCount - 1, Candidate(1));
  for (size_t shares = 2; shares <= 4; ++shares) {
    pixels.Set((kCount / shares + 15) / 16 * 16 - 1, Candidate(2));
    pixels.Set((kCount / shares + 15) / 16 * 16, Candidate(3));
  }
  EXPECT_EQ(pixels.Absent(), Candidate(4));
  pixels.clear[kCount - 1] = 0;
  EXPECT_EQ(pixels.Absent(true), Candidate(1));
}

TEST(AbsentColour, NoPixelsLeaveTheFirstCandidate) {
  EXPECT_EQ(FindAbsentColour(nullptr, 0, ChannelOrder::Rgb, nullptr), Candidate(0));
  EXPECT_EQ(FindAbsentColour(nullptr, 0, ChannelOrder::Bgr, nullptr), Candidate(0));
}

// A candidate's bytes that are not one pixel of it: one byte off, in the
// other order, or running from one pixel into the next.
TEST_P(EitherOrder, OnlyAPixelOfTheCandidateItselfCounts) {
  const Rgb c = Candidate(1);
  for (size_t at = 1; at < 31; ++at) {
    Pixels pixels(34, GetParam());
    pixels.Set(0, Candidate(0));
    pixels.Set(at, {static_cast<uint8_t>(c.red ^ 1), c.green, c.blue});
    pixels.Set(at + 1, {c.red, static_cast<uint8_t>(c.green ^ 1), c.blue});
    pixels.Set(at + 2, {c.red, c.green, static_cast<uint8_t>(c.blue ^ 1)});
    EXPECT_EQ(pixels.Absent(), c) << "near misses at " << at;

    Pixels reversed(32, GetParam());
    reversed.Set(0, Candidate(0));
    reversed.Set(at, {c.blue, c.green, c.red});
    EXPECT_EQ(reversed.Absent(), c) << "reversed at " << at;

    for (size_t shift = 1; shift < 3; ++shift) {
      Pixels straddling(32, GetParam());
      straddling.Set(0, Candidate(0));
      Pixels one(1, GetParam(), c);
      std::copy(one.bytes.begin(), one.bytes.end(), straddling.bytes.begin() + at * 3 + shift);
      EXPECT_EQ(straddling.Absent(), c) << "from byte " << shift << " of pixel " << at;
    }
  }
}

TEST_P(EitherOrder, ClearPixelsAreNotCounted) {
  const size_t count = 16 * 2 + 9;
  for (size_t at = 0; at < count; ++at) {
    Pixels pixels(count, GetParam());
    pixels.Set(at, Candidate(0));
    pixels.clear[at] = 0;
    pixels.Set((at + 5) % count, Candidate(1));
    pixels.clear[(at + 5) % count] = 1;  // all but 0 counts
    EXPECT_EQ(pixels.Absent(true), Candidate(0)) << "cleared at " << at;
    EXPECT_EQ(pixels.Absent(false), Candidate(2)) << "at " << at << " without the mask";
  }
}

// Every candidate there: the lowest colour of all that no counted pixel
// shows, found past the pixels that held the candidates.
TEST_P(EitherOrder, EveryCandidateThereLeavesTheLowestAbsentColour) {
  const size_t count = 70000;  // more than one stretch between looks at the candidates
  Pixels pixels(count, GetParam());
  const size_t candidates = AbsentColourCandidates().size();
  for (size_t k = 0; k < candidates; ++k) pixels.Set(k * 3, Candidate(k));
  for (uint8_t blue = 0; blue < 100; ++blue) pixels.Set(count - 1 - blue, {0, 0, blue});
  EXPECT_EQ(pixels.Absent(), (Rgb{0, 0, 100}));

  pixels.clear[count - 1 - 42] = 0;
  EXPECT_EQ(pixels.Absent(true), (Rgb{0, 0, 42}));
  pixels.clear[count - 1 - 42] = 255;
  pixels.Set(count - 1, {1, 0, 0});  // 0,0,0 gone, as red
  EXPECT_EQ(pixels.Absent(), (Rgb{0, 0, 0}));
  pixels.Set(count - 1, {0, 0, 0});
  pixels.clear[3 * (candidates - 1)] = 0;
  EXPECT_EQ(pixels.Absent(true), Candidate(candidates - 1));
}

TEST_P(EitherOrder, EveryColourThereLeavesNone) {
  const quvo::image::Image every = quvo::test::EveryColourPicture();
  std::vector<uint8_t> clear(size_t{1} << 24, 255);
  const size_t count = clear.size();
  EXPECT_EQ(FindAbsentColour(every.rgb.data(), count, GetParam(), nullptr), std::nullopt);
  EXPECT_EQ(FindAbsentColour(every.rgb.data(), count, GetParam(), clear.data()), std::nullopt);

  // The picture holds colour n at pixel n, red first: read the other way,
  // pixel n is n with red and blue swapped.
  const auto pixelOf = [&](Rgb c) {
    return GetParam() == ChannelOrder::Rgb ? size_t{c.red} << 16 | size_t{c.green} << 8 | c.blue
                                           : size_t{c.blue} << 16 | size_t{c.green} << 8 | c.red;
  };
  const Rgb someColour{0x12, 0x34, 0x56};
  clear[pixelOf(someColour)] = 0;
  EXPECT_EQ(FindAbsentColour(every.rgb.data(), count, GetParam(), clear.data()), someColour);
  clear[pixelOf(Candidate(2))] = 0;
  EXPECT_EQ(FindAbsentColour(every.rgb.data(), count, GetParam(), clear.data()), Candidate(2));
}

// A file's picture: red first, its alpha as the mask.
TEST(AbsentColour, APictureCountsItsPixelsRedFirstAndNotThoseOfAlphaZero) {
  quvo::image::Image picture;
  picture.width = 5;
  picture.height = 4;
  picture.rgb.assign(5 * 4 * 3, 128);
  const Rgb c = Candidate(0);
  quvo::test::SetPixel(picture, 4, 3, {c.red, c.green, c.blue});
  EXPECT_EQ(quvo::host::FindAbsentColour(picture), Candidate(1));
  picture.alpha.assign(5 * 4, 255);
  picture.alpha.back() = 1;
  EXPECT_EQ(quvo::host::FindAbsentColour(picture), Candidate(1));
  picture.alpha.back() = 0;
  EXPECT_EQ(quvo::host::FindAbsentColour(picture), Candidate(0));

  picture.alpha.clear();
  const Rgb d = Candidate(1);
  quvo::test::SetPixel(picture, 4, 3, {d.blue, d.green, d.red});
  EXPECT_EQ(quvo::host::FindAbsentColour(picture), Candidate(0));

  // Held as the plug-in takes it, blue comes first.
  quvo::test::SetPixel(picture, 4, 3, {c.blue, c.green, c.red});
  EXPECT_EQ(quvo::host::FindAbsentColour(picture), Candidate(0));
  picture.layout = quvo::image::PixelLayout::BgrBottomUp;
  EXPECT_EQ(quvo::host::FindAbsentColour(picture), Candidate(1));
}

}  // namespace
