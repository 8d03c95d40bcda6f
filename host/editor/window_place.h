// Where the editor's window stood when it last closed, kept in the user's
// state folder so that the next start opens it there.
#pragma once

#include <pmhost.h>

#include <filesystem>
#include <optional>

namespace quvo::host {

// The place kept in `file`; none when there is none, or what is there is
// not a place (a file from elsewhere, cut short).
std::optional<pm::ScreenPlace> ReadWindowPlace(const std::filesystem::path& file);

// Kept for the next start; false when it cannot be (the editor goes on: a
// window opening at its default place loses nothing).
bool KeepWindowPlace(const std::filesystem::path& file, const pm::ScreenPlace& place);

}  // namespace quvo::host
