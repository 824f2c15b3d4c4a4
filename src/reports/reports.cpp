// Builds the TLM report and the CSV export and puts them safely in place.
#include "reports/reports.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>

#include "beacon/beacon_store.h"
#include "platform/message_box.h"
#include "presentation/number_text.h"
#include "presentation/view_window.h"
#include "reports/file_replace.h"
#include "reports/report_paths.h"

namespace kelvor {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kReportedChannels = 66;  // the report's pairs end with (64, 65)

// By the text, or as the same file on disk (a link, a doubled separator).
bool NamesAnyOf(const std::string& path, const std::string& inputFile,
                const std::vector<std::string>& batch) {
  const auto same = [&](const std::string& file) {
    if (file == path) return true;
    std::error_code error;
    return std::filesystem::equivalent(path, file, error) && !error;
  };
  return same(inputFile) || std::any_of(batch.begin(), batch.end(), same);
}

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
  if (NamesAnyOf(path, inputFile, batch)) {
    window.SetStatusText(ReportNamesCaptureText(path));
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
    store.AppendRxTimeAt(p, text);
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
  BeaconValues values;
  for (int p = 1; p <= store.BeaconCount(); ++p) {
    store.ValuesAt(p, values);
    for (double value : values) {
      text += CSVValueText(value, decimalSeparator);
      text += ';';
    }
    text += kLineEnd;
  }
  return text;
}

std::string ReportNamesCaptureText(const std::string& path) {
  return path +
         " is a loaded capture file. The report was not written, so that the capture is not "
         "overwritten.";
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
