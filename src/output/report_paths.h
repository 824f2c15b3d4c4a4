// Where a report about a capture goes: beside the capture, named after it.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::output {

// The capture's folder, its file name up to the first ".", and extension (".tlm",
// ".csv"). Only the file name is cut, so a dotted folder never redirects the report; a
// name without a dot keeps all of it. pass.17.kss gives pass.tlm; pass17 gives pass17.tlm.
std::string ReportPath(const std::string& inputFile, std::string_view extension);

}  // namespace kelvor::output
