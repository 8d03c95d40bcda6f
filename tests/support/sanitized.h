// Whether this build runs under a sanitizer (gcc says so by a macro, clang
// by a feature): its runtime must be the first library loaded, reads /proc
// as the program starts, and keeps shadow memory and an allocator of its
// own in the address space, so tests of preloading, of /proc and of a small
// address space do not apply to it.
#pragma once

namespace quvo::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace quvo::test
