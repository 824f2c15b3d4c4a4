// A whole program session without a window: the batch load, the view and the reports on an
// in-memory window, with a scripted file dialog. Hardening tests drive it as a user would.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/batch_load.h"
#include "app/program_state.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "headless/memory_window.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"

namespace kelvor::hardening {

using testdata::Bytes;

// n beacon frames after a time frame, each with its number in the battery voltage.
inline Bytes SmallCapture(int beacons) {
  Bytes capture = testdata::KissFrame(testdata::TimeFrame("2017-06-03 12:00:00 UTC"));
  for (int i = 1; i <= beacons; ++i) {
    testdata::BeaconFrameBuilder beacon;
    beacon.SetU16(11, static_cast<std::uint16_t>(3000 + i)).SetText(139, "KV1 ok");
    const Bytes onFile = beacon.OnFile();
    capture.insert(capture.end(), onFile.begin(), onFile.end());
  }
  return capture;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Session {
 public:
  Session() : view(window, state.position, state.store, '.') { window.logging = false; }

  // "Open Kissfile" with these paths chosen in the dialog (one folder: NUL-separated names).
  bool Open(const std::vector<std::string>& paths) {
    if (paths.size() == 1) {
      host.answer = {0, paths[0]};
    } else {
      std::string text = std::filesystem::path(paths[0]).parent_path().string();
      for (const std::string& path : paths) {
        text += '\0';
        text += std::filesystem::path(path).filename().string();
      }
      host.answer = {0, text};
    }
    app::ViewRefresh refresh(view, window);
    return app::LoadBatch(state, window, refresh, host, messages);
  }

  int BeaconCount() const { return state.store.BeaconCount(); }

  app::ProgramState state;
  headless::MemoryWindow window;
  presentation::BeaconView view;
  testdata::ScriptedBatchHost host;
  testdata::RecordingMessages messages;
};

}  // namespace kelvor::hardening
