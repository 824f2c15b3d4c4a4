// File names as bytes: the parts of a path that the dialog, the reports and the snapshot cut.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// The part of a path after its last "/" (all of it when it has none).
std::string_view FileNamePart(std::string_view path);

// The part before the last "/": empty when there is none, "/" for a file in the root.
std::string FolderOf(std::string_view path);
// The folder to open for a file at path: FolderOf, or "." for a bare name.
std::string FolderOrHere(std::string_view path);

}  // namespace kelvor
