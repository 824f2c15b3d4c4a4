// The snapshot's paths from any ImagePath (conf.ini's bytes) and any capture name: the
// picture and its PNG never take a capture's name, stay under ImagePath, and reach the
// converter as one argument that cannot pass for an option.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "output/snapshot_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Relative names only, so that the same-file check on disk looks at nothing outside.
  const std::string imagePath = "shots-" + in.ConsumeRandomLengthString(40);
  const std::string inputFile = in.ConsumeRandomLengthString(60);
  std::vector<std::string> batch{inputFile};
  while (in.remaining_bytes() > 0 && batch.size() < 4) {
    batch.push_back(in.ConsumeBool() ? imagePath + in.ConsumeRandomLengthString(30)
                                     : in.ConsumeRandomLengthString(30));
  }

  const kelvor::output::SnapshotPlan plan =
      kelvor::output::PlanSnapshot(imagePath, inputFile, batch);
  if (kelvor::platform::FileNamePart(inputFile).empty()) {
    FUZZ_CHECK(plan.refusal == kelvor::output::SnapshotRefusal::NoInputFile,
               "no capture name, no picture");
    return 0;
  }
  FUZZ_CHECK(plan.picturePath.compare(0, imagePath.size(), imagePath) == 0 &&
                 plan.picturePath.find('/', imagePath.size()) == std::string::npos,
             "the picture lies where ImagePath says");
  FUZZ_CHECK(plan.pngPath != plan.picturePath, "the PNG never replaces its own source");
  const std::size_t folder =
      plan.picturePath.size() - kelvor::platform::FileNamePart(plan.picturePath).size();
  FUZZ_CHECK(plan.pngPath.compare(0, folder, plan.picturePath, 0, folder) == 0 &&
                 plan.pngPath.find('/', folder) == std::string::npos,
             "the PNG lies in the picture's folder");
  if (plan.refusal == kelvor::output::SnapshotRefusal::None) {
    for (const std::string& capture : batch) {
      FUZZ_CHECK(plan.picturePath != capture && plan.pngPath != capture,
                 "neither the picture nor its PNG takes a capture's name");
    }
    const std::vector<std::string> args = kelvor::output::ConverterArguments(plan.picturePath);
    FUZZ_CHECK(!args.empty() && args.back().front() != '-', "the path cannot pass for an option");
    FUZZ_CHECK(args.back() == plan.picturePath || args.back() == "./" + plan.picturePath,
               "the converter gets the picture's path as one argument");
  }
  return 0;
}
