// "Open Kissfile": FileList's order, the dialog's answers (OK, Cancel, too many files),
// and a batch that meets a file it cannot open.
#include "app/batch_load.h"

#include <gtest/gtest.h>

#include "app/program_state.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"
#include "headless/memory_window.h"

namespace kelvor::app {
namespace {

using testdata::BeaconFrameBuilder;

// log10 sorts before log9 because digits compare as characters and '1' < '9'. Names that differ
// only in case are neither less than the other, and a proper prefix comes first.
TEST(FileListLess, IgnoresCaseAndComparesDigitsAsCharacters) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {{"a.kss", "B.kss", true},         {"B.kss", "a.kss", false},
               {"B.kss", "c.kss", true},         {"log10.kss", "log9.kss", true},
               {"log9.kss", "log10.kss", false}, {"ABC.kss", "abc.kss", false},
               {"abc.kss", "ABC.kss", false},    {"ab", "abc", true},
               {"/d/x.kss", "/d/X.kss", false}};
  for (const auto& c : cases) EXPECT_EQ(FileListLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(InsertIntoFileList, KeepsTheListSortedWhateverTheOrderOfArrival) {
  std::vector<std::string> list;
  // The paths arrive unsorted, and the list must come out sorted all the same.
  for (const char* path : {"/d/log9.kss", "/d/B.kss", "/d/log10.kss", "/d/a.kss", "/d/c.kss"}) {
    InsertIntoFileList(list, path);
  }
  // B falls between a and c because case is ignored.
  EXPECT_EQ(list, (std::vector<std::string>{"/d/a.kss", "/d/B.kss", "/d/c.kss", "/d/log10.kss",
                                            "/d/log9.kss"}));
}

// A string without NUL is the path itself. Otherwise the folder comes first, and each later
// NUL-separated name is joined to it with the given separator, in the dialog's order and unsorted.
TEST(SplitDialogNames, GivesFolderAndNameEntriesOrTheOnePath) {
  EXPECT_EQ(SplitDialogNames("/data/one.kss", '/'), std::vector<std::string>{"/data/one.kss"});
  // The length is given because the text holds NULs: 5 + 1 + 5 + 1 + 5 = 17.
  EXPECT_EQ(SplitDialogNames(std::string("/data\0b.kss\0a.kss", 17), '/'),
            (std::vector<std::string>{"/data/b.kss", "/data/a.kss"}));
  // "C:\\logs" is seven characters, so 7 + 1 + 5 = 13.
  EXPECT_EQ(SplitDialogNames(std::string("C:\\logs\0x.kss", 13), '\\'),
            std::vector<std::string>{"C:\\logs\\x.kss"});
}

class LoadBatchTest : public testing::Test {
 protected:
  // Each file holds one beacon whose text at 139 is six copies of its name's letter, so Texts()
  // spells the reading order, for example "aBc".
  LoadBatchTest() {
    // One beacon per file, its text naming the file.
    for (const char* name : {"a", "B", "c"}) {
      dir.Write(std::string(name) + ".kss",
                BeaconFrameBuilder().SetText(139, std::string(6, name[0])).OnFile());
    }
    // Called at each pending-events break; it records which file is current and what the status
    // line shows at that moment.
    host.onEvents = [this] { seen.push_back(state.inputFile + " shown as " + window.statusText); };
  }

  // Builds the dialog answer as the folder, then a NUL and a name for each file, the layout
  // SplitDialogNames takes. Resetting the answer first leaves its result code at the default.
  void Choose(const std::vector<std::string>& names) {
    host.answer = {};
    host.answer.fileName = dir.Path().string();
    for (const std::string& name : names) host.answer.fileName += '\0' + name;
  }
  bool Load() { return LoadBatch(state, window, view, host, messages); }
  std::string Texts() const {
    std::string texts;
    // Store positions start at 1, and only each text's first character is kept.
    for (int p = 1; p <= state.store.BeaconCount(); ++p) texts += state.store.At(p)->BeaconText[0];
    return texts;
  }
  std::string PathOf(const std::string& name) const { return dir.PathOf(name); }

  testdata::TempDir dir;
  ProgramState state;
  headless::MemoryWindow window;
  testdata::RecordingRefreshHost view;
  testdata::ScriptedBatchHost host;
  testdata::RecordingMessages messages;
  std::vector<std::string> seen;  // inputFile and status line at each pending-events break
};

// The files are chosen as B, a, c but read as a, B, c. While each break runs, the status line
// shows that file's path.
TEST_F(LoadBatchTest, ReadsTheChosenFilesInFileListOrder) {
  Choose({"B.kss", "a.kss", "c.kss"});
  EXPECT_TRUE(Load());
  EXPECT_EQ(state.fileList,
            (std::vector<std::string>{PathOf("a.kss"), PathOf("B.kss"), PathOf("c.kss")}));
  EXPECT_EQ(Texts(), "aBc");
  EXPECT_EQ(seen, (std::vector<std::string>{PathOf("a.kss") + " shown as " + PathOf("a.kss"),
                                            PathOf("B.kss") + " shown as " + PathOf("B.kss"),
                                            PathOf("c.kss") + " shown as " + PathOf("c.kss")}));
  EXPECT_EQ(state.inputFile, PathOf("c.kss"));
  // Five refresh calls for each opened file, three files, so 15 calls.
  EXPECT_EQ(view.calls.size(), 3 * 5u) << "a refresh after every file";
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LoadBatchTest, SingleChosenPathIsTheOnlyEntry) {
  // A result code of 0 with a plain path reads just that one file.
  host.answer = {0, PathOf("c.kss")};
  EXPECT_TRUE(Load());
  EXPECT_EQ(state.fileList, std::vector<std::string>{PathOf("c.kss")});
  EXPECT_EQ(Texts(), "c");
}

TEST_F(LoadBatchTest, EmptiesStoreAndValueBoxesBeforeTheDialog) {
  Choose({"a.kss", "B.kss"});
  Load();
  for (int channel = 0; channel < beacon::kChannelCount; ++channel)
    window.SetValueBoxText(channel, "9");
  int countDuringDialog = -1;
  bool boxesEmpty = false;
  // Runs while the dialog is open, to see what LoadBatch cleared before showing it.
  host.onDialog = [&] {
    countDuringDialog = state.store.BeaconCount();
    boxesEmpty = std::all_of(window.valueTexts.begin(), window.valueTexts.end(),
                             [](const std::string& text) { return text.empty(); });
  };
  // The answer is too many files, so nothing is read afterwards and only the state at the dialog
  // counts.
  host.answer = {platform::OpenDialogResult::kTooManyFiles, ""};
  Load();
  EXPECT_EQ(countDuringDialog, 0);
  EXPECT_TRUE(boxesEmpty);
  EXPECT_EQ(window.channelCaptions[3], "Battery Volt") << "InitChannels ran";
}

TEST_F(LoadBatchTest, CancelReadsThePreviousSelectionAgain) {
  Choose({"c.kss", "a.kss"});
  Load();
  seen.clear();
  // Cancel reads the kept file list again; seen then gets one entry per file, two in all.
  host.answer = {platform::OpenDialogResult::kCancelled, ""};
  EXPECT_TRUE(Load());
  EXPECT_EQ(state.fileList, (std::vector<std::string>{PathOf("a.kss"), PathOf("c.kss")}));
  EXPECT_EQ(Texts(), "ac") << "read again into the emptied store";
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(LoadBatchTest, CancelBeforeAnySelectionReadsNothing) {
  // A value box holding text shows that Cancel still empties the boxes when there is nothing to
  // read.
  window.SetValueBoxText(5, "1.00");
  host.answer = {platform::OpenDialogResult::kCancelled, ""};
  EXPECT_TRUE(Load());
  EXPECT_TRUE(state.fileList.empty());
  EXPECT_EQ(state.store.BeaconCount(), 0);
  EXPECT_EQ(window.valueTexts[5], "");
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(state.inputFile, "");
}

TEST_F(LoadBatchTest, TooManyFilesShowsTheMessageAndKeepsFileList) {
  Choose({"a.kss"});
  Load();
  view.calls.clear();
  // The file list stays, but the store was emptied before the dialog and nothing is refreshed.
  host.answer = {platform::OpenDialogResult::kTooManyFiles, ""};
  EXPECT_TRUE(Load());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Es wurden zu viele Dateien ausgew\xC3\xA4hlt!");
  EXPECT_EQ(messages.shown[0].icon, platform::MessageIcon::None);
  EXPECT_EQ(messages.shown[0].title, "Kelvor1 Telemetry Decoder");
  EXPECT_EQ(state.fileList, std::vector<std::string>{PathOf("a.kss")});
  EXPECT_EQ(state.store.BeaconCount(), 0);
  EXPECT_TRUE(view.calls.empty());
}

TEST_F(LoadBatchTest, OtherDialogFailureEndsTheCommandSilently) {
  Choose({"a.kss"});
  Load();
  view.calls.clear();
  // Code 1 is neither cancel nor too many files: no message appears and the list is kept.
  host.answer = {1, ""};
  EXPECT_TRUE(Load());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(state.fileList, std::vector<std::string>{PathOf("a.kss")});
}

TEST_F(LoadBatchTest, FileThatCannotOpenEndsTheBatchThere) {
  // The missing file ends the batch: Load returns false, the status line names that file, and
  // c.kss is never reached.
  Choose({"a.kss", "b-missing.kss", "c.kss"});
  EXPECT_FALSE(Load());
  EXPECT_EQ(Texts(), "a");
  EXPECT_EQ(state.inputFile, PathOf("b-missing.kss"));
  EXPECT_EQ(window.statusText, PathOf("b-missing.kss"));
  EXPECT_EQ(seen.size(), 2u) << "the third file is not reached";
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_FALSE(view.calls.empty());
  // The missing file gets only the Busy pair, as any file that cannot be opened does.
  EXPECT_EQ(view.calls.back(), "Busy 0");
}

TEST_F(LoadBatchTest, FileListChangedDuringPendingEventsIsReadAsItNowStands) {
  Choose({"a.kss", "B.kss", "c.kss"});
  // During the first break the list shrinks to a and c. Reading goes on by place, so the second
  // place now gives c.kss and the third gives an empty name, which fails to open.
  host.onEvents = [this] {
    seen.push_back(state.inputFile);
    if (seen.size() == 1) state.fileList = {PathOf("a.kss"), PathOf("c.kss")};
  };
  EXPECT_FALSE(Load());
  EXPECT_EQ(Texts(), "ac");
  EXPECT_EQ(seen.back(), "") << "the third place no longer exists and names no file";
}

}  // namespace
}  // namespace kelvor::app
