// The TLM report and the CSV export: their texts, and writing them beside the capture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/file_replace.h"

namespace kelvor::beacon {
class BeaconStore;
}

namespace kelvor::presentation {
class ViewWindow;
}

namespace kelvor::reports {

// text followed by blanks up to width; never shortened. Texts are bytes shown through a
// single-byte code page, so a byte is a character.
std::string PadRight(const std::string& text, int width);

// The report's bytes: header, the reception time of every stored beacon, then channels
// 0..65 as the grid shows them now (captions, value texts, units). CR LF line ends.
std::string TLMReportText(const beacon::BeaconStore& store, const presentation::ViewWindow& window);
// The same bytes given to sink piece by piece, beacon after beacon.
void StreamTLMReport(const beacon::BeaconStore& store, const presentation::ViewWindow& window,
                     const output::ByteSink& sink);

// The export's bytes: the captions as the grid shows them, then one line of all 67 stored
// values per beacon, each field closed by ";". CR LF line ends.
std::string CSVExportText(const beacon::BeaconStore& store, const presentation::ViewWindow& window,
                          char decimalSeparator);
// The same bytes given to sink piece by piece, a beacon decoded at a time: a million
// beacons never stand whole in memory. Stops once the sink refuses a piece.
void StreamCSVExport(const beacon::BeaconStore& store, const presentation::ViewWindow& window,
                     char decimalSeparator, const output::ByteSink& sink);

// Who received each beacon of a batch, where the captures cannot say (an archive range):
// names, an index into them per beacon in store order, and which beacons had no time.
struct BatchOrigins {
  std::vector<std::string> stations;
  std::vector<std::uint32_t> stationOf;
  std::vector<bool> untimed;
};

// The analysis table (RFC 4180): "time_utc,station," and the 67 captions as the grid shows
// them, then one line per beacon with its reception time in ISO 8601 UTC (empty when its
// time text reads as none) and its station (empty without origins; see CsvTextField). Comma
// separator and dot decimals whatever the locale, so that any tool reads it. CR LF line ends.
void StreamAnalysisCSV(const beacon::BeaconStore& store, const presentation::ViewWindow& window,
                       const BatchOrigins* origins, const output::ByteSink& sink);

// One RFC 4180 field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);

// A field of text from outside (a station's name from the network): as CsvField, with a
// single quote before a text that opens with "=", "+", "-", "@", a tab or a CR, which a
// spreadsheet would run as a formula. Numbers are never written through this.
std::string CsvTextField(std::string_view text);

// One CSV field: the stored number with every digit it holds, the mode channels as codes.
std::string CSVValueText(double value, char decimalSeparator);

// Write beside inputFile (see ReportPath) and tell the outcome on the status line.
// Return whether the file was written. A report path that names inputFile or a file of
// batch (a capture called pass17.tlm or beacons.csv) is refused: captures are never replaced.
bool WriteTLMReport(const std::string& inputFile, const beacon::BeaconStore& store,
                    presentation::ViewWindow& window, const std::vector<std::string>& batch = {});
bool WriteCSVExport(const std::string& inputFile, const beacon::BeaconStore& store,
                    presentation::ViewWindow& window, char decimalSeparator,
                    const std::vector<std::string>& batch = {});
// The analysis table beside inputFile, as <name>-analysis.csv (the CSV export keeps
// <name>.csv), by the same rules.
bool WriteAnalysisCSV(const std::string& inputFile, const beacon::BeaconStore& store,
                      presentation::ViewWindow& window, const BatchOrigins* origins,
                      const std::vector<std::string>& batch = {});

}  // namespace kelvor::reports
