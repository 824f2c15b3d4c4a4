// The settings parser on arbitrary text: no crash, nothing from a line end ever inside the
// picture path, upper case throughout, and a line appended after anything still applies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "fuzz_check.h"

namespace {

constexpr const char* kDefaultPath = "/opt/kelvor1/";

kelvor::app::Settings Apply(std::string_view text) {
  kelvor::app::Settings settings{kDefaultPath, true};
  kelvor::app::ApplySettingsText(text, settings);
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const kelvor::app::Settings settings = Apply(text);
  if (settings.imagePath != kDefaultPath) {
    FUZZ_CHECK(settings.imagePath.find_first_of("\r\n") == std::string::npos,
               "a line end never becomes part of the picture path");
    FUZZ_CHECK(settings.imagePath.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos,
               "the picture path is upper case");
    FUZZ_CHECK(settings.imagePath.empty() ||
                   (settings.imagePath.front() != ' ' && settings.imagePath.back() != ' '),
               "the picture path is trimmed of blanks");
  }
  if (text.find('=') == std::string_view::npos) {
    FUZZ_CHECK(settings.imagePath == kDefaultPath && settings.snapshotButtonVisible,
               "a text without any = changes nothing");
  }

  // Whatever came before, a later line wins; the earlier text must not swallow it.
  const std::string before(text);
  FUZZ_CHECK(Apply(before + "\r\nimage_path = /shots/").imagePath == "/SHOTS/",
             "a last IMAGE_PATH line after CR LF wins");
  FUZZ_CHECK(Apply(before + "\nSCREENSHOT=no").snapshotButtonVisible == false,
             "a last SCREENSHOT line after LF wins");
  FUZZ_CHECK(Apply(before + "\nSCREENSHOT = yes\n").snapshotButtonVisible == true,
             "a last SCREENSHOT line with its line end wins");
  return 0;
}
