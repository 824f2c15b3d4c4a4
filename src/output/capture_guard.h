// The one rule every output file obeys: it never replaces a capture, nor a file that is not
// of its own kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvor::output {

// Whether path names one of the captures: by its text, its normalised form (a doubled
// separator, "./"), or as the same file on disk (a link, a relative spelling).
bool NamesACapture(const std::string& path, const std::vector<std::string>& captures);

// The refusal when it does; output says what was not written ("report", "snapshot").
std::string NamesCaptureText(const std::string& path, std::string_view output);

enum class PictureKind { Bmp, Png };

// Whether a picture of this kind may be written at path: nothing is there, or a regular file
// whose content is already such a picture. Anything else (a capture of an earlier batch, a
// text, a folder) is not ours to replace.
bool MayReplaceWithPicture(const std::string& path, PictureKind kind);

// The refusal when it may not.
std::string NotAPictureText(const std::string& path, PictureKind kind);

}  // namespace kelvor::output
