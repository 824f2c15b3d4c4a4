// The .ksy text, field by field from the layout table, captions and units from the channel
// table.
#include "presentation/beacon_ksy.h"

#include <algorithm>
#include <set>

#include "beacon/beacon_layout.h"
#include "presentation/channel_table.h"

namespace kelvor::presentation {
namespace {

// SatNOGS DB keeps the frame without the KISS type byte, so every offset moves down by one.
constexpr int kTypeByteLength = 1;

std::string_view KsyType(beacon::FieldEncoding encoding) {
  switch (encoding) {
    case beacon::FieldEncoding::U8:
      return "u1";
    case beacon::FieldEncoding::U16:
      return "u2le";
    case beacon::FieldEncoding::I16:
      return "s2le";
    case beacon::FieldEncoding::I32:
      return "s4le";
  }
  return "";
}

// Kaitai names are [a-z][a-z0-9_]*. These are older than the channels' keys and decoders
// on the network use them, so a repeated caption keeps its "_2" here.
std::string NameOf(std::string_view caption) {
  std::string name = beacon::CaptionWords(caption);
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(0, "channel_");
  return name;
}

// Captions carry "#", which would start a YAML comment unquoted.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string Title(int slot) {
  const beacon::ChannelInfo& channel = Channel(slot);
  return ChannelTitle(std::string(channel.caption), std::string(channel.unit));
}

struct Entry {
  const beacon::BeaconField* field;
  std::string name;
};

void AddGap(std::string& seq, int from, int to, const char* what) {
  if (to <= from) return;
  seq += "  - id: " + std::string(from == 0 ? "header" : "unshown_" + std::to_string(from)) +
         "\n    size: " + std::to_string(to - from) + "\n    doc: " + Quoted(what) + "\n";
}

}  // namespace

std::vector<std::string> KsyFieldNames() {
  std::vector<std::string> names;
  std::set<std::string> taken{std::string(kKsyTextName)};
  for (const beacon::BeaconField& field : beacon::kBeaconLayout) {
    const std::string base = NameOf(Channel(field.slot).caption);
    std::string name = base;
    for (int n = 2; !taken.insert(name).second; ++n) name = base + "_" + std::to_string(n);
    names.push_back(name);
  }
  return names;
}

std::string BeaconKsy() {
  const std::vector<std::string> names = KsyFieldNames();
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < beacon::kBeaconLayout.size(); ++i)
    entries.push_back({&beacon::kBeaconLayout[i], names[i]});
  // A seq reads in order, so the gaps between fields have to be read as well.
  std::ranges::sort(entries, {}, [](const Entry& entry) { return entry.field->offset; });

  std::string fieldList;
  std::string seq = "seq:\n";
  std::string instances = "instances:\n";
  int at = 0;
  for (const Entry& entry : entries) {
    const beacon::BeaconField& field = *entry.field;
    const int offset = field.offset - kTypeByteLength;
    AddGap(seq, at, offset, at == 0 ? "header, not shown" : "not shown");
    const std::string title = Title(field.slot);
    const std::string divisor = std::to_string(field.divisor);
    seq += "  - id: " + entry.name + "_raw\n    type: " + std::string(KsyType(field.encoding)) +
           "\n    doc: " +
           Quoted(title + ", offset " + std::to_string(offset) +
                  (field.divisor == 1 ? "" : ", before dividing by " + divisor)) +
           "\n";
    // "/" between two integers divides whole numbers in Kaitai; the ".0" keeps the
    // fraction, one IEEE division as the program's.
    const std::string value =
        field.divisor == 1 ? entry.name + "_raw" : entry.name + "_raw / " + divisor + ".0";
    instances +=
        "  " + entry.name + ":\n    value: " + value + "\n    doc: " + Quoted(title) + "\n";
    fieldList += "  :field " + entry.name + ": " + entry.name + "\n";
    at = offset + beacon::EncodedWidth(field.encoding);
  }
  const int textOffset = beacon::kBeaconTextOffset - kTypeByteLength;
  AddGap(seq, at, textOffset, "not shown");
  const std::string text(kKsyTextName);
  seq += "  - id: " + text + "_raw\n    size: " + std::to_string(beacon::kBeaconTextLength) +
         "\n    doc: \"the beacon text's bytes\"\n";
  // Read apart from the fields, so that a text Python's codec refuses (the five bytes
  // Windows-1252 leaves unassigned) loses no value but the text itself.
  instances += "  " + text + ":\n    pos: " + std::to_string(textOffset) +
               "\n    type: str\n    size: " + std::to_string(beacon::kBeaconTextLength) +
               "\n    encoding: windows-1252\n    doc: " +
               Quoted("Beacon text, shown as Windows-1252 as the decoder shows it") + "\n";
  fieldList += "  :field " + text + ": " + text + "\n";

  return "# Made by kelvor1-decode --ksy from the program's beacon layout: change the layout\n"
         "# and make it again rather than editing it.\n"
         "meta:\n"
         "  id: kelvor1\n"
         "  title: Kelvor1 telemetry beacon\n"
         "doc: |\n"
         "  The Kelvor1 telemetry beacon as SatNOGS DB keeps it: the " +
         std::to_string(beacon::kBeaconFrameLength - kTypeByteLength) +
         " bytes after the KISS\n"
         "  type byte. Each channel is its raw little-endian integer (<name>_raw) and its\n"
         "  value as the Kelvor1 Telemetry Decoder shows it (<name>), the raw integer\n"
         "  divided where the decoder divides it.\n\n" +
         fieldList + seq + instances;
}

}  // namespace kelvor::presentation
