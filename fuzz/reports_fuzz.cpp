// The report texts from arbitrary stored records and window texts: values of any double
// (huge, tiny, NaN, infinite), reception times and captions of any bytes, any number of
// beacons past the store's first thousand. The view fills the grid from the records first,
// as the window does before "Write TLM File", so the value texts are fuzzed as well.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "beacon/beacon_store.h"
#include "fuzz_check.h"
#include "headless/memory_window.h"
#include "output/report_paths.h"
#include "platform/scroll_bar.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"
#include "reports/reports.h"

namespace {

double PickValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      return in.PickValueInArray<double>(
          {0.0, -0.0, 3.005, -0.005, 65.535, -2147483648.0, 1e300, -1e-300, 4.9e-324,
           std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
           std::numeric_limits<double>::quiet_NaN()});
    case 1:
      return in.ConsumeIntegralInRange(-70000, 70000) / 1000.0;
    case 2:
      return in.ConsumeIntegral<std::int32_t>();
    default:
      return in.ConsumeFloatingPoint<double>();
  }
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const char separator =
      in.ConsumeBool() ? in.PickValueInArray({'.', ','}) : in.ConsumeIntegral<char>();

  // One store for the whole run, as in the program: positions above the count keep what
  // earlier inputs left, and every position counted here is written here.
  static kelvor::beacon::BeaconStore store;
  store.Reset();
  // Now and then past the store's first thousand (slow, so not every time).
  const int beacons = in.ConsumeIntegralInRange(0, 31) != 0 ? in.ConsumeIntegralInRange(0, 12)
                                                            : in.ConsumeIntegralInRange(995, 1005);
  std::vector<std::pair<std::vector<std::uint8_t>, std::string>> written;
  for (int p = 0; p < beacons; ++p) {
    std::vector<std::uint8_t> frame =
        in.ConsumeBytes<std::uint8_t>(kelvor::beacon::kBeaconFrameLength);
    frame.resize(kelvor::beacon::kBeaconFrameLength, 0);
    written.emplace_back(std::move(frame), in.ConsumeRandomLengthString(40));
    store.Append(kelvor::beacon::BeaconFrame(written.back().first.data(),
                                             kelvor::beacon::kBeaconFrameLength),
                 written.back().second);
  }
  // Numbers no frame carries (infinities, NaN, tiny and huge) still make one CSV field each.
  std::vector<double> picked;
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) picked.push_back(PickValue(in));

  kelvor::headless::MemoryWindow window;
  window.logging = false;
  kelvor::platform::ScrollBar scrollBar;
  kelvor::presentation::BeaconView view(window, scrollBar, store, separator);
  kelvor::presentation::InitChannels(window, store);  // captions and units; resets the count
  for (const auto& [frame, rxTime] : written) {       // the same beacons, counted again
    store.Append(kelvor::beacon::BeaconFrame(frame.data(), kelvor::beacon::kBeaconFrameLength),
                 rxTime);
  }
  bool plainTexts = true;
  for (int i = 0; in.ConsumeBool() && i < 8; ++i) {
    const int channel = in.ConsumeIntegralInRange(0, kelvor::beacon::kChannelCount - 1);
    const std::string text = in.ConsumeRandomLengthString(60);
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0:
        window.SetChannelCaption(channel, text);
        break;
      case 1:
        window.SetUnitCaption(channel, text);
        break;
      default:
        window.SetValueBoxText(channel, text);
        break;
    }
  }
  scrollBar.SetValue(in.ConsumeIntegralInRange(-5, beacons + 5));
  view.ChooseChannel(in.ConsumeIntegralInRange(0, kelvor::beacon::kChannelCount - 1));
  view.PositionChanged();

  for (int i = 0; i < kelvor::beacon::kChannelCount; ++i) {
    plainTexts = plainTexts && !HasLineBreak(window.ChannelCaption(i)) &&
                 !HasLineBreak(window.UnitCaption(i)) && !HasLineBreak(window.ValueBoxText(i));
  }
  for (int p = 1; p <= store.BeaconCount(); ++p)
    plainTexts = plainTexts && !HasLineBreak(store.At(p)->RxTime);

  const std::string tlm = kelvor::reports::TLMReportText(store, window);
  const std::string csv = kelvor::reports::CSVExportText(store, window, separator);
  FUZZ_CHECK(tlm.size() >= 2 && tlm.compare(tlm.size() - 2, 2, "\r\n") == 0,
             "the TLM ends its last line");
  FUZZ_CHECK(csv.size() >= 2 && csv.compare(csv.size() - 2, 2, "\r\n") == 0,
             "the CSV ends its last line");
  if (plainTexts) {
    FUZZ_CHECK(Count(tlm, "\r\n") == static_cast<std::size_t>(3 + store.BeaconCount() + 1 + 33),
               "TLM: header, equals line, blank, a line per beacon, blank, 33 channel lines");
    FUZZ_CHECK(Count(csv, "\r\n") == static_cast<std::size_t>(1 + store.BeaconCount()),
               "CSV: the header and a line per beacon");
  }

  // Every stored value reads back from its CSV field (channels 63 and 65 are codes).
  if (separator == '.' || separator == ',') {
    std::vector<double> values = picked;
    for (int p = 1; p <= store.BeaconCount(); ++p) {
      // At() hands out a copy: held here, or the loop would walk a destroyed temporary.
      const auto record = store.At(p);
      for (double value : record->Values) values.push_back(value);
    }
    for (double value : values) {
      std::string text = kelvor::reports::CSVValueText(value, separator);
      FUZZ_CHECK(!text.empty() && text.find(';') == std::string::npos && !HasLineBreak(text),
                 "a CSV field is one field");
      if (!std::isfinite(value)) continue;
      for (char& c : text) {
        if (c == separator) c = '.';
      }
      FUZZ_CHECK(text.find_first_of("eE") == std::string::npos, "no exponent in a CSV number");
      FUZZ_CHECK(std::strtod(text.c_str(), nullptr) == value, "a CSV number reads back the same");
    }
  }

  // A report always lands beside its capture, whatever the capture's name.
  const std::string capture = in.ConsumeRandomLengthString(80);
  const std::string report = kelvor::output::ReportPath(capture, ".tlm");
  const std::size_t slash = capture.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : capture.substr(0, slash + 1);
  FUZZ_CHECK(report.compare(0, folder.size(), folder) == 0 &&
                 report.find('/', folder.size()) == std::string::npos,
             "the report's folder is the capture's folder");
  FUZZ_CHECK(report.size() >= 4 && report.compare(report.size() - 4, 4, ".tlm") == 0,
             "the report ends in .tlm");
  return 0;
}
