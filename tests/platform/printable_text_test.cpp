// Outside text on a status line: no control character of any kind gets through, and
// everything else (UTF-8 letters included) is shown as it came.
#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <string>

#include "data/case_name.h"

namespace kelvor::platform {
namespace {

using testdata::PrintTo;

struct TextCase {
  std::string name;
  std::string text;
  std::string shown;
};

class Printable : public testing::TestWithParam<TextCase> {};

TEST_P(Printable, ShowsTheTextWithoutItsControlCharacters) {
  EXPECT_EQ(PrintableText(GetParam().text), GetParam().shown);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Texts, Printable,
    testing::Values(
        TextCase{"PlainTextUnchanged", "Connection refused", "Connection refused"},
        TextCase{"TrailingLineBreakDropped", "Connection refused\r\n", "Connection refused"},
        TextCase{"EscapeSequenceLosesItsEscape", "/dev/tty\x1b[2J\x1b[31mUSB0",
                 "/dev/tty [2J [31mUSB0"},
        TextCase{"EveryC0AndDelBecomeOneSpace", "a\x01\x07\x08\t\x0b\x1f\x7f"s + "b", "a b"},
        TextCase{"NulInside", "a\0b"s, "a b"},
        TextCase{"C1AsUtf8",
                 "a\xc2\x80"
                 "b\xc2\x9b"
                 "c\xc2\x9f"
                 "d",
                 "a b c d"},
        TextCase{"LettersNextToC1Kept",
                 "\xc2\xa0\xc2\xb0"
                 "C\xc3\xa9",
                 "\xc2\xa0\xc2\xb0"
                 "C\xc3\xa9"},
        TextCase{"LoneLeadByteAtTheEndKept", "x\xc2", "x\xc2"},
        // U+202E would show "pass\u202Egol.kss" as "passssk.log".
        TextCase{"RightToLeftOverrideDropped", "pass\xe2\x80\xaegol.kss", "passgol.kss"},
        TextCase{"EveryBidiFormattingCharacterDropped",
                 "a\xd8\x9c"
                 "b\xe2\x80\x8e\xe2\x80\x8f"
                 "c\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad"
                 "d\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9"
                 "e",
                 "abcde"},
        // Their neighbours in the same blocks are letters and punctuation, and stay.
        TextCase{"NeighboursOfTheBidiCharactersKept", "\xd8\x9b\xe2\x80\x90\xe2\x80\xaf",
                 "\xd8\x9b\xe2\x80\x90\xe2\x80\xaf"},
        TextCase{"CutOffAtTheEndKept", "x\xe2\x80", "x\xe2\x80"},
        TextCase{"OnlyControls", "\x1b\n\x7f\xc2\x85", ""},
        TextCase{"SpacesAroundADroppedControlNotDoubled", "a\n b", "a b"},
        TextCase{"Empty", "", ""}),
    testdata::CaseName<TextCase>);

}  // namespace
}  // namespace kelvor::platform
