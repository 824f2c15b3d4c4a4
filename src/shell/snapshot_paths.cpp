// Snapshot path rules.
#include "shell/snapshot_paths.h"

#include <filesystem>
#include <system_error>

namespace kelvor {
namespace {

// Replaces each occurrence from left to right, and the search resumes after the inserted text, so
// a `to` that contains `from` cannot loop. An empty `from` would match everywhere, so it changes
// nothing.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Only '/' counts as a separator. "a/b.kss" gives "b.kss", a path without '/' is its own name, and
// "dir/" gives an empty name.
std::string_view FileNamePart(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ReplaceInFileName(std::string_view path, std::string_view from, std::string_view to) {
  const std::string_view name = FileNamePart(path);
  std::string newName(name);
  ReplaceAll(newName, from, to);
  // The directory part is the path minus the name's length, kept byte for byte, so "kss/x.kss"
  // becomes "kss/x.bmp".
  return std::string(path.substr(0, path.size() - name.size())) + newName;
}

// imagePath is prepended as it stands, with no separator added. With "out/", "dir/run.kss" gives
// "out/run.bmp", "run.dat" gives "out/run.dat.bmp", and every "kss" changes, so "kssA.kss" gives
// "out/bmpA.bmp".
std::string PicturePath(std::string_view imagePath, std::string_view inputFile) {
  std::string name(FileNamePart(inputFile));
  if (name.find("kss") == std::string::npos) {
    name += ".bmp";
  } else {
    ReplaceAll(name, "kss", "bmp");
  }
  return std::string(imagePath) + name;
}

std::string PngPath(std::string_view picturePath) {
  std::string png = ReplaceInFileName(picturePath, "bmp", "png");
  // A name with no "bmp" in it keeps its text and gains ".png".
  if (png == picturePath) png += ".png";
  return png;
}

bool NamesAnyOf(const std::string& path, const std::vector<std::string>& files) {
  const std::filesystem::path candidate(path);
  for (const std::string& file : files) {
    if (file == path) return true;
    const std::filesystem::path other(file);
    if (candidate.lexically_normal() == other.lexically_normal()) return true;
    // Catches the same file reached through another spelling: a relative ImagePath, a
    // symbolic link, a doubled separator.
    std::error_code error;
    // equivalent fails with an error when either file does not exist; that counts as no match.
    if (std::filesystem::equivalent(candidate, other, error) && !error) return true;
  }
  return false;
}

SnapshotPlan PlanSnapshot(std::string_view imagePath, std::string_view inputFile,
                          const std::vector<std::string>& fileList) {
  SnapshotPlan plan;
  // For "" or "dir/" no paths are built, so picturePath and pngPath stay empty.
  if (FileNamePart(inputFile).empty()) {
    plan.refusal = SnapshotRefusal::NoInputFile;
    return plan;
  }
  plan.picturePath = PicturePath(imagePath, inputFile);
  plan.pngPath = PngPath(plan.picturePath);
  // The PNG is checked as well, since the converter writes it next to the BMP.
  if (NamesAnyOf(plan.picturePath, fileList) || NamesAnyOf(plan.pngPath, fileList)) {
    plan.refusal = SnapshotRefusal::NamesCapture;
  }
  return plan;
}

std::vector<std::string> ConverterArguments(const std::string& picturePath) {
  std::string file = picturePath;
  // "./" keeps a name from starting with '-', where a program would read it as an option.
  if (!file.empty() && file.front() == '-') file.insert(0, "./");
  return {"-out",    "png", "-transpcolor", "240", "240", "240",
          "-colors", "256", "-quiet",       "-D",  file};
}

std::string NotSavedText(const std::string& picturePath, const std::string& reason) {
  return picturePath + " not saved: " + reason;
}

std::string NamesCaptureText(const std::string& path) {
  return path +
         " is a loaded capture file. The snapshot was not saved, so that the capture "
         "is not overwritten.";
}

}  // namespace kelvor
