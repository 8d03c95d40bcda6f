// What quvo-host keeps for the person between runs, in the user's state
// folder (XDG's): the editor's recovery copies and its list of recent
// pictures. Files there are written whole or not at all, and folders made
// there are the user's alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>

namespace quvo::host {

// Why something cannot be kept in the state folder, in words for the person
// ("cannot write /home/ann/.local/state/quvo-host/recent: No space left on
// device").
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $XDG_STATE_HOME/quvo-host, or ~/.local/state/quvo-host when that is unset,
// empty or relative (XDG's rule); the home from HOME, else the password
// database. None when there is no home to be found.
std::optional<std::filesystem::path> UserStateFolder();

// $XDG_CACHE_HOME/quvo-host, or ~/.cache/quvo-host, by the same rule: where
// the editor keeps what it can make again or let go of (older Undo steps).
std::optional<std::filesystem::path> UserCacheFolder();

// The folder and those on its way to it that are not there yet, made with
// mode 0700, as XDG asks of the state folder. StateError when one cannot be
// made, or the path is there but no folder.
void MakePrivateFolder(const std::filesystem::path& folder);

// The pieces, one after the other, into `temporary` (mode 0600), which is
// then renamed to `target`: a reader finds the old file or the whole new
// one, never part of it, whenever the writer is killed. `temporary` is the
// writer's own (beside the target, in the same file system); a writer killed
// midway leaves it for its next write to replace. Not flushed to the disk:
// what is kept here is for a program that ends, which the rename alone makes
// safe, and readers check that a file is whole. StateError naming the target
// when it cannot be written.
void WriteStateFile(const std::filesystem::path& target, const std::filesystem::path& temporary,
                    std::span<const std::span<const uint8_t>> pieces);
// The same with what `write` puts into the descriptor (0, or the errno value
// of the write that failed); what it throws is thrown, nothing left.
void WriteStateFile(const std::filesystem::path& target, const std::filesystem::path& temporary,
                    const std::function<int(int fd)>& write);

// The same for a file that several programs may write at once (the recent
// list of every editor running): the bytes wait in a file of no name, or
// where the file system has none, of a random hidden name removed if the
// program is ended, so that a writer killed midway leaves nothing behind.
void WriteStateFile(const std::filesystem::path& target,
                    std::span<const std::span<const uint8_t>> pieces);

}  // namespace quvo::host
