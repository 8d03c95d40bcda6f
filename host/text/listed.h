// Lists in sentences, as the program's messages and --help write them:
// "PNG, JPEG or GIF".
#pragma once

#include <concepts>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>

namespace quvo::text {

// The items one after the other, separated by `separator`, the last two by
// `last`; each item as `item` gives it ("." + extension, say).
template <typename Items, std::invocable<std::ranges::range_reference_t<const Items>> Shown>
std::string Listed(const Items& items, Shown item, std::string_view separator = ", ",
                   std::string_view last = " or ") {
  std::string text;
  const auto count = std::size(items);
  decltype(std::size(items)) i = 0;
  for (const auto& each : items) {
    if (i > 0) text += i + 1 == count ? last : separator;
    text += item(each);
    ++i;
  }
  return text;
}

template <typename Items>
std::string Listed(const Items& items, std::string_view separator = ", ",
                   std::string_view last = " or ") {
  return Listed(
      items, [](const auto& each) { return std::string(each); }, separator, last);
}

}  // namespace quvo::text
