// Builds the TLM report and the CSV export and puts them safely in place.
#include "reports/reports.h"

#include <cstddef>
#include <functional>
#include <string_view>

#include "beacon/beacon_store.h"
#include "beacon/reception_time.h"
#include "output/capture_guard.h"
#include "output/file_replace.h"
#include "output/report_paths.h"
#include "platform/printable_text.h"
#include "presentation/number_text.h"
#include "presentation/view_window.h"
#include "version/version.h"

namespace kelvor::reports {

namespace {

constexpr const char* kLineEnd = "\r\n";
// An even count, so the loop over pairs never reads a channel past 65.
constexpr int kReportedChannels = 66;  // the report's pairs end with (64, 65)

// Gathers bytes and hands them on in pieces big enough that the sink's cost per call
// (a write to the file) vanishes, small enough never to matter for memory.
class PieceBuffer {
 public:
  explicit PieceBuffer(const output::ByteSink& sink) : sink_(sink) {
    // Room for a quarter more than a piece, since a flush happens only after a whole line has been
    // added and the text may pass kPiece by up to one line.
    text_.reserve(kPiece + kPiece / 4);
  }
  std::string& Text() { return text_; }
  // Hands the gathered bytes on once there are enough; false once the sink refused.
  bool Flush(bool all = false) {
    // Once the sink has refused, ok_ stays false and nothing more is handed on; empty text is
    // never handed on.
    if (ok_ && (all || text_.size() >= kPiece) && !text_.empty()) {
      ok_ = sink_(text_);
      text_.clear();
    }
    return ok_;
  }

 private:
  static constexpr std::size_t kPiece = 1u << 16;
  // Held by reference: the sink must outlive the buffer.
  const output::ByteSink& sink_;
  std::string text_;
  bool ok_ = true;
};

// Runs a streaming writer into one string; its sink never refuses, so the whole text is always
// gathered.
std::string Gathered(const std::function<void(const output::ByteSink&)>& stream) {
  std::string text;
  stream([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

// Stream is any callable taking a ByteSink, taken as a template parameter so no std::function is
// built.
template <typename Stream>
bool WriteReport(const std::string& inputFile, const std::vector<std::string>& batch,
                 const char* extension, Stream stream, presentation::ViewWindow& window) {
  // Checked first, so no report path is made from an empty name.
  if (inputFile.empty()) {
    window.SetStatusText("no input file");
    return false;
  }
  const std::string path = output::ReportPath(inputFile, extension);
  // A capture chosen under "All Files" may bear the report's name; replacing it would
  // destroy the very data the report is about.
  std::vector<std::string> captures = batch;
  captures.push_back(inputFile);
  // Refused before anything is written, so a capture that bears the report's name is left
  // untouched.
  if (output::NamesACapture(path, captures)) {
    window.SetStatusText(output::NamesCaptureText(path, "report"));
    return false;
  }
  const output::ReplaceResult result = output::ReplaceFileStreamed(path, stream);
  if (result.written) {
    window.SetStatusText(path + " has been written");
  } else {
    window.SetStatusText(path + " could not be written: " + result.error);
  }
  return result.written;
}

}  // namespace

std::string PadRight(const std::string& text, int width) {
  // Non-positive widths and texts already as long come back unchanged: "Vbat" at width 10 gets six
  // blanks, at width 3 stays "Vbat".
  if (width <= 0 || text.size() >= static_cast<std::size_t>(width)) return text;
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

std::string TLMReportText(const beacon::BeaconStore& store,
                          const presentation::ViewWindow& window) {
  return Gathered([&](const output::ByteSink& sink) { StreamTLMReport(store, window, sink); });
}

void StreamTLMReport(const beacon::BeaconStore& store, const presentation::ViewWindow& window,
                     const output::ByteSink& sink) {
  PieceBuffer piece(sink);
  std::string& text = piece.Text();
  text += kProgramTitle;
  text += kLineEnd;
  text += std::string(63, '=') + kLineEnd;
  text += kLineEnd;
  for (int p = 1; p <= store.BeaconCount(); ++p) {
    store.AppendRxTimeAt(p, text);
    text += " | ";
    text += kLineEnd;
    // Flushed after each beacon so the buffer stays near one piece; on refusal the function
    // returns at once and the channel table is never written.
    if (!piece.Flush()) return;
  }
  text += kLineEnd;
  for (int i = 0; i < kReportedChannels; i += 2) {
    // Left column 32+10+10, right 32+10+8, joined by " |  "; a field longer than its width pushes
    // the rest of the line right.
    text += PadRight(window.ChannelCaption(i), 32);
    text += PadRight(window.ValueBoxText(i), 10);
    text += PadRight(window.UnitCaption(i), 10);
    text += " |  ";
    text += PadRight(window.ChannelCaption(i + 1), 32);
    text += PadRight(window.ValueBoxText(i + 1), 10);
    text += PadRight(window.UnitCaption(i + 1), 8);
    text += kLineEnd;
  }
  // Hands on what is left below a piece; after a refusal it does nothing.
  piece.Flush(true);
}

std::string CSVValueText(double value, char decimalSeparator) {
  return presentation::ShortestNumberText(value, decimalSeparator);
}

std::string CSVExportText(const beacon::BeaconStore& store, const presentation::ViewWindow& window,
                          char decimalSeparator) {
  return Gathered([&](const output::ByteSink& sink) {
    StreamCSVExport(store, window, decimalSeparator, sink);
  });
}

void StreamCSVExport(const beacon::BeaconStore& store, const presentation::ViewWindow& window,
                     char decimalSeparator, const output::ByteSink& sink) {
  PieceBuffer piece(sink);
  std::string& text = piece.Text();
  // Captions are written as they are, each closed by ";", without quoting.
  for (int i = 0; i < beacon::kChannelCount; ++i) text += window.ChannelCaption(i) + ";";
  text += kLineEnd;
  beacon::BeaconValues values;
  // One line is put together in place, then appended whole: a million beacons make 67
  // million fields, and a string append for each would cost more than the numbers.
  std::vector<char> line(beacon::kChannelCount * (presentation::kMaxShortestNumberText + 1) + 2);
  for (int p = 1; p <= store.BeaconCount(); ++p) {
    store.ValuesAt(p, values);
    char* at = line.data();
    for (double value : values) {
      at = presentation::PutShortestNumberText(at, value, decimalSeparator);
      *at++ = ';';
    }
    *at++ = '\r';
    *at++ = '\n';
    text.append(line.data(), at);
    if (!piece.Flush()) return;
  }
  piece.Flush(true);
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    // Quotes are doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string CsvTextField(std::string_view text) {
  // A tab or a CR first is refused as well: some spreadsheets skip it and run what follows.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    return CsvField("'" + std::string(text));
  return CsvField(text);
}

void StreamAnalysisCSV(const beacon::BeaconStore& store, const presentation::ViewWindow& window,
                       const BatchOrigins* origins, const output::ByteSink& sink) {
  PieceBuffer piece(sink);
  std::string& text = piece.Text();
  text += "time_utc,station";
  for (int i = 0; i < beacon::kChannelCount; ++i) text += "," + CsvField(window.ChannelCaption(i));
  text += kLineEnd;
  beacon::BeaconValues values;
  std::string rxTime;
  std::vector<char> numbers(beacon::kChannelCount * (presentation::kMaxShortestNumberText + 1) + 2);
  for (int p = 1; p <= store.BeaconCount(); ++p) {
    // Store positions start at 1, the origins vectors at 0.
    const auto index = static_cast<std::size_t>(p - 1);
    rxTime.clear();
    store.AppendRxTimeAt(p, rxTime);
    // A beacon past the end of untimed counts as timed, as does every beacon without origins.
    const bool untimed =
        origins != nullptr && index < origins->untimed.size() && origins->untimed[index];
    // The time is written only when its text parses and origins do not mark it untimed; otherwise
    // the field stays empty, but the comma still follows.
    if (const std::optional<beacon::ReceptionTime> time = beacon::ParseReceptionTime(rxTime);
        time && !untimed) {
      text += beacon::IsoUtcText(*time);
    }
    text += ',';
    // at() throws std::out_of_range for a station index past stations.
    if (origins != nullptr && index < origins->stationOf.size()) {
      // An archive written by an earlier version may hold a name with control characters.
      text +=
          CsvTextField(platform::PrintableText(origins->stations.at(origins->stationOf[index])));
    }
    store.ValuesAt(p, values);
    char* at = numbers.data();
    for (double value : values) {
      *at++ = ',';
      // Always dot decimals, whatever separator the CSV export uses, and each value is led by its
      // comma since time and station come first.
      at = presentation::PutShortestNumberText(at, value, '.');
    }
    text.append(numbers.data(), at);
    text += kLineEnd;
    if (!piece.Flush()) return;
  }
  piece.Flush(true);
}

bool WriteTLMReport(const std::string& inputFile, const beacon::BeaconStore& store,
                    presentation::ViewWindow& window, const std::vector<std::string>& batch) {
  return WriteReport(
      inputFile, batch, ".tlm",
      [&](const output::ByteSink& sink) { StreamTLMReport(store, window, sink); }, window);
}

bool WriteCSVExport(const std::string& inputFile, const beacon::BeaconStore& store,
                    presentation::ViewWindow& window, char decimalSeparator,
                    const std::vector<std::string>& batch) {
  return WriteReport(
      inputFile, batch, ".csv",
      [&](const output::ByteSink& sink) { StreamCSVExport(store, window, decimalSeparator, sink); },
      window);
}

bool WriteAnalysisCSV(const std::string& inputFile, const beacon::BeaconStore& store,
                      presentation::ViewWindow& window, const BatchOrigins* origins,
                      const std::vector<std::string>& batch) {
  return WriteReport(
      inputFile, batch, "-analysis.csv",
      [&](const output::ByteSink& sink) { StreamAnalysisCSV(store, window, origins, sink); },
      window);
}

}  // namespace kelvor::reports
