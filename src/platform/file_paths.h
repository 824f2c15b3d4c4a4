// File names as bytes: the parts of a path that the dialog, the reports and the snapshot cut.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::platform {

// The part of a path after its last "/" (all of it when it has none).
std::string_view FileNamePart(std::string_view path);

// The part before the last "/": empty when there is none, "/" for a file in the root.
std::string FolderOf(std::string_view path);
// The folder to open for a file at path: FolderOf, or "." for a bare name.
std::string FolderOrHere(std::string_view path);

// The folder for data the program keeps (recordings, the forwarding queue, the archive):
// $XDG_DATA_HOME/kelvor1, or ~/.local/share/kelvor1 when that is unset or not absolute.
// Empty when neither it nor HOME is known.
std::string UserDataFolder();
// The folder for the user's settings (forwarding, limits): $XDG_CONFIG_HOME/kelvor1, or
// ~/.config/kelvor1 when that is unset or not absolute. Empty when neither is known.
std::string UserConfigFolder();

}  // namespace kelvor::platform
