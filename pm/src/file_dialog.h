// The standard file dialog (file_dialog.cpp): how the names a person types
// become paths, and which files a type lists.
#pragma once

#include <pmhost.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pm::detail {

// The user's home folder: $HOME, else the password database's; empty when
// neither says.
std::filesystem::path HomeFolder();

// A typed name as a path: "~" and "~/..." from the home folder, an absolute
// path as it is, anything else inside `folder`; "." and ".." resolved.
std::filesystem::path ExpandTyped(const std::string& typed, const std::filesystem::path& folder);

// A folder as the dialog shows it: "~/..." inside the home folder.
std::string ShownFolder(const std::filesystem::path& folder);

// The type whose extensions hold the name's, in any case; none without one.
std::optional<size_t> TypeOfName(const std::string& name, const std::vector<FileType>& types);

// The name with the type's first extension: in place of an extension of
// one of the types, else added. An empty name stays empty.
std::string WithExtension(const std::string& name, const std::vector<FileType>& types, size_t type);

}  // namespace pm::detail
