// Sequences one after the other: tables of expected calls, bytes of files.
#pragma once

#include <vector>

namespace quvo::test {

template <class T, class... More>
std::vector<T> Concat(std::vector<T> first, const More&... more) {
  (first.insert(first.end(), more.begin(), more.end()), ...);
  return first;
}

}  // namespace quvo::test
