// Builds the TLM report and the CSV export and puts them safely in place.
#include "reports/reports.h"

#include <cstddef>

#include "beacon/beacon_store.h"
#include "output/capture_guard.h"
#include "output/file_replace.h"
#include "output/report_paths.h"
#include "presentation/number_text.h"
#include "presentation/view_window.h"
#include "version/version.h"

namespace kelvor {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kReportedChannels = 66;  // the report's pairs end with (64, 65)

template <typename MakeText>
bool WriteReport(const std::string& inputFile, const std::vector<std::string>& batch,
                 const char* extension, MakeText makeText, ViewWindow& window) {
  if (inputFile.empty()) {
    window.SetStatusText("no input file");
    return false;
  }
  const std::string path = ReportPath(inputFile, extension);
  // A capture chosen under "All Files" may bear the report's name; replacing it would
  // destroy the very data the report is about.
  std::vector<std::string> captures = batch;
  captures.push_back(inputFile);
  if (NamesACapture(path, captures)) {
    window.SetStatusText(NamesCaptureText(path, "report"));
    return false;
  }
  const ReplaceResult result = ReplaceFile(path, makeText());
  if (result.written) {
    window.SetStatusText(path + " has been written");
  } else {
    window.SetStatusText(path + " could not be written: " + result.error);
  }
  return result.written;
}

}  // namespace

std::string PadRight(const std::string& text, int width) {
  if (width <= 0 || text.size() >= static_cast<std::size_t>(width)) return text;
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

std::string TLMReportText(const BeaconStore& store, const ViewWindow& window) {
  std::string text;
  text += kProgramTitle;
  text += kLineEnd;
  text += std::string(63, '=') + kLineEnd;
  text += kLineEnd;
  for (int p = 1; p <= store.BeaconCount(); ++p) {
    if (const BeaconRecord* record = store.At(p)) text += record->RxTime;
    text += " | ";
    text += kLineEnd;
  }
  text += kLineEnd;
  for (int i = 0; i < kReportedChannels; i += 2) {
    text += PadRight(window.ChannelCaption(i), 32);
    text += PadRight(window.ValueBoxText(i), 10);
    text += PadRight(window.UnitCaption(i), 10);
    text += " |  ";
    text += PadRight(window.ChannelCaption(i + 1), 32);
    text += PadRight(window.ValueBoxText(i + 1), 10);
    text += PadRight(window.UnitCaption(i + 1), 8);
    text += kLineEnd;
  }
  return text;
}

std::string CSVValueText(double value, char decimalSeparator) {
  return ShortestNumberText(value, decimalSeparator);
}

std::string CSVExportText(const BeaconStore& store, const ViewWindow& window,
                          char decimalSeparator) {
  std::string text;
  for (int i = 0; i < kChannelCount; ++i) text += window.ChannelCaption(i) + ";";
  text += kLineEnd;
  for (int p = 1; p <= store.BeaconCount(); ++p) {
    const BeaconRecord* record = store.At(p);
    if (record == nullptr) break;  // the store keeps every counted position; never here
    for (double value : record->Values) {
      text += CSVValueText(value, decimalSeparator);
      text += ';';
    }
    text += kLineEnd;
  }
  return text;
}

bool WriteTLMReport(const std::string& inputFile, const BeaconStore& store, ViewWindow& window,
                    const std::vector<std::string>& batch) {
  return WriteReport(
      inputFile, batch, ".tlm", [&] { return TLMReportText(store, window); }, window);
}

bool WriteCSVExport(const std::string& inputFile, const BeaconStore& store, ViewWindow& window,
                    char decimalSeparator, const std::vector<std::string>& batch) {
  return WriteReport(
      inputFile, batch, ".csv", [&] { return CSVExportText(store, window, decimalSeparator); },
      window);
}

}  // namespace kelvor
