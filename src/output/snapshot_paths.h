// Where a window snapshot goes and how the converter is told about it; no toolkit needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_paths.h"

namespace kelvor::output {

// Every `from` in the path's file name becomes `to` (small letters as given); the folders
// are left alone, so a folder named kss-shots or bmp-shots never redirects a file.
std::string ReplaceInFileName(std::string_view path, std::string_view from, std::string_view to);

// ImagePath followed by the capture's file name with "kss" replaced by "bmp". A name
// without "kss" gets ".bmp" appended, so the picture never takes a capture's own name.
std::string PicturePath(std::string_view imagePath, std::string_view inputFile);

// What the converter writes for a picture: "bmp" becomes "png" in the file name, or ".png"
// is appended when the name holds no "bmp". Our nconvert follows the same rule.
std::string PngPath(std::string_view picturePath);

enum class SnapshotRefusal {
  None,
  NoInputFile,   // no capture loaded: the picture would have no name
  NamesCapture,  // the picture or its PNG would replace a file of the current batch
  NotAPicture,   // the picture or its PNG would replace a file that is not such a picture
};

struct SnapshotPlan {
  SnapshotRefusal refusal = SnapshotRefusal::None;
  std::string picturePath;
  std::string pngPath;
  std::string refusedPath;  // the file that would have been replaced
};

// Decides the snapshot's paths, or why none may be written. fileList is the current batch;
// a capture of an earlier batch is caught as a file that is not a picture.
SnapshotPlan PlanSnapshot(std::string_view imagePath, std::string_view inputFile,
                          const std::vector<std::string>& fileList);

// The converter's argument vector. Each element is one argument, so blanks and shell
// characters in the path need no quoting; a path starting with "-" is given as "./-..." so
// that it cannot be read as an option.
std::vector<std::string> ConverterArguments(const std::string& picturePath);

inline constexpr const char* kConverterProgram = "nconvert";
inline constexpr const char* kNoInputFileText = "no input file";
inline constexpr const char* kSavedSuffix = " saved";
inline constexpr const char* kConvertedSuffix = " converted and saved";
inline constexpr const char* kConverterMissingText = "nconvert.exe not found";
inline constexpr const char* kConverterMissingTitle = "Error";

// The status line for a picture that could not be written.
std::string NotSavedText(const std::string& picturePath, const std::string& reason);

}  // namespace kelvor::output
