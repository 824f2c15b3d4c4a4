// Everything the program shares across commands, owned by the application for the whole run.
#pragma once

#include <string>
#include <vector>

#include "app/capture_load.h"
#include "beacon/beacon_store.h"
#include "platform/scroll_bar.h"

namespace kelvor::app {

struct ProgramState {
  beacon::BeaconStore store;
  CaptureState capture;
  health::HealthTally health;         // the last batch's health, counted as it was read
  platform::ScrollBar position;       // the beacon shown, as the scroll bar sees it
  std::vector<std::string> fileList;  // FileList: the current batch, kept sorted
  std::string inputFile;              // the path the batch load set last
  std::string imagePath;              // prefix of snapshot paths
};

}  // namespace kelvor::app
