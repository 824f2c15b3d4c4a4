// Snapshot path rules.
#include "output/snapshot_paths.h"

#include "output/capture_guard.h"

namespace kelvor::output {
namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // The next search starts after the inserted text, so a `to` that holds `from` is not replaced
  // again: "s" to "ss" turns "as" into "ass" instead of looping.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string ReplaceInFileName(std::string_view path, std::string_view from, std::string_view to) {
  const std::string_view name = platform::FileNamePart(path);
  std::string newName(name);
  ReplaceAll(newName, from, to);
  // name is the tail of path, so the folders are the path's first size minus name-size characters.
  return std::string(path.substr(0, path.size() - name.size())) + newName;
}

std::string PicturePath(std::string_view imagePath, std::string_view inputFile) {
  std::string name(platform::FileNamePart(inputFile));
  // The match is case-sensitive, so PASS.KSS becomes PASS.KSS.bmp. When "kss" is present, every
  // occurrence is replaced, so kss_a.kss becomes bmp_a.bmp.
  if (name.find("kss") == std::string::npos) {
    name += ".bmp";
  } else {
    ReplaceAll(name, "kss", "bmp");
  }
  // No separator is added; imagePath is joined as given.
  return std::string(imagePath) + name;
}

std::string PngPath(std::string_view picturePath) {
  std::string png = ReplaceInFileName(picturePath, "bmp", "png");
  if (png == picturePath) png += ".png";
  return png;
}

SnapshotPlan PlanSnapshot(std::string_view imagePath, std::string_view inputFile,
                          const std::vector<std::string>& fileList) {
  SnapshotPlan plan;
  // An empty path, or one ending in "/", has no file name.
  if (platform::FileNamePart(inputFile).empty()) {
    plan.refusal = SnapshotRefusal::NoInputFile;
    return plan;
  }
  plan.picturePath = PicturePath(imagePath, inputFile);
  plan.pngPath = PngPath(plan.picturePath);
  // Both paths are checked against the batch before either is looked at on disk, so a capture of
  // the batch is refused as NamesCapture, not NotAPicture.
  for (const std::string* path : {&plan.picturePath, &plan.pngPath}) {
    if (NamesACapture(*path, fileList)) {
      plan.refusal = SnapshotRefusal::NamesCapture;
      plan.refusedPath = *path;
      return plan;
    }
  }
  // Only the first path that may not be replaced is reported, the BMP before the PNG.
  if (!MayReplaceWithPicture(plan.picturePath, PictureKind::Bmp)) {
    plan.refusal = SnapshotRefusal::NotAPicture;
    plan.refusedPath = plan.picturePath;
  } else if (!MayReplaceWithPicture(plan.pngPath, PictureKind::Png)) {
    plan.refusal = SnapshotRefusal::NotAPicture;
    plan.refusedPath = plan.pngPath;
  }
  return plan;
}

std::vector<std::string> ConverterArguments(const std::string& picturePath) {
  std::string file = picturePath;
  if (!file.empty() && file.front() == '-') file.insert(0, "./");
  // The transparent colour given matches kWindowGrey.
  return {"-out",    "png", "-transpcolor", "240", "240", "240",
          "-colors", "256", "-quiet",       "-D",  file};
}

std::string NotSavedText(const std::string& picturePath, const std::string& reason) {
  return picturePath + " not saved: " + reason;
}

}  // namespace kelvor::output
