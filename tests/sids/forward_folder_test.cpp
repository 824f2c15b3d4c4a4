// The data folder behind forwarding: one forwarder at a time (within a process and across
// a fork), queue entries their URL has already accepted, an unusable sent memory or
// database, damaged lines, private files, user information kept out of what is stored,
// Retry-After pauses, another program holding the database, and work that grows with the
// answers rather than with the queue.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/sqlite_archive.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/sqlite_exec.h"
#include "sids/forward_engine.h"
#include "sids/forward_store.h"
#include "sids/legacy_journal.h"
#include "sids/old_journal_lines.h"
#include "sids/sids.h"

namespace kelvor::sids {
namespace {

using testdata::PrintTo;

using namespace std::chrono_literals;
using testdata::Bytes;
using testdata::CaseName;
using testdata::TempDir;

constexpr const char* kTime = "2026-12-13 01:42:07";

ForwardSettings Station(std::vector<std::string> urls) {
  ForwardSettings s;
  s.enabled = true;
  s.urls = std::move(urls);
  s.callsign = "DL0ABC";
  s.latitude = 49.73145;
  s.longitude = 8.95564;
  s.noradId = 99123;
  return s;
}

ForwardEngine::Options InFolder(const std::filesystem::path& folder, bool persist = true) {
  ForwardEngine::Options options;
  options.dataFolder = folder;
  options.backoff = {100ms, 400ms};
  options.version = "0.2";
  options.persist = persist;
  return options;
}

// Frame n: type byte, then n in two bytes.
Bytes Frame(int n) {
  return Bytes{0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)};
}

std::string KeyOf(int n) {
  const Bytes frame = Frame(n);
  return FrameKey(*SidsTimestamp(kTime), HexText(std::span<const std::uint8_t>(frame).subspan(1)));
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void AppendText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

using testing_journal::AppendLine;
using testing_journal::SentLine;

// The database as it is on disk, its write-ahead log included.
std::string StoredText(const std::filesystem::path& dir) {
  return FileText(dir / archive::kArchiveFileName) +
         FileText(dir / (std::string(archive::kArchiveFileName) + "-wal"));
}

std::string Running(long pid) {
  return "forwarding is already running (process " + std::to_string(pid) + ")";
}

// ---- one forwarder per data folder ----

TEST(DataFolderLock, ASecondEngineSendsNothingUntilTheFirstIsGone) {
  TempDir dir;
  const ForwardSettings settings = Station({"http://a/"});
  auto first = std::make_unique<ForwardEngine>(settings, InFolder(dir.Path()));
  ASSERT_EQ(first->Submit(Frame(1), kTime), 1);
  const std::string queueBefore = StoredText(dir.Path());

  ForwardEngine second(settings, InFolder(dir.Path()));
  EXPECT_TRUE(second.LockBusy());
  EXPECT_EQ(second.NotForwarding(), Running(getpid()));
  EXPECT_EQ(second.Submit(Frame(2), kTime), 0);
  EXPECT_TRUE(second.TakeDue(Clock::now() + 1h).empty());
  EXPECT_FALSE(second.NextDue(Clock::now()).has_value());
  EXPECT_FALSE(second.TryLock());
  EXPECT_EQ(StoredText(dir.Path()), queueBefore);
  // A dry run writes nothing and needs no lock.
  EXPECT_EQ(ForwardEngine(settings, InFolder(dir.Path(), false)).NotForwarding(), "");

  first.reset();
  ASSERT_TRUE(second.TryLock());
  EXPECT_FALSE(second.LockBusy());
  EXPECT_EQ(second.NotForwarding(), "");
  // The first one's queued frame and the one held while waiting, each once.
  const std::vector<PendingRequest> due = second.TakeDue(Clock::now());
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].key, KeyOf(1));
  EXPECT_EQ(due[1].key, KeyOf(2));
}

TEST(DataFolderLock, AnotherProcessIsNamedByItsPid) {
  TempDir dir;
  const ForwardSettings settings = Station({"http://a/"});
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ForwardEngine holder(settings, InFolder(dir.Path()));
    char answer = holder.NotForwarding().empty() ? 'y' : 'n';
    _exit(write(ready[1], &answer, 1) == 1 && read(release[0], &answer, 1) >= 0 ? 0 : 1);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  {
    ForwardEngine second(settings, InFolder(dir.Path()));
    EXPECT_EQ(second.NotForwarding(), Running(child));
    EXPECT_EQ(second.Submit(Frame(1), kTime), 0);
  }
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  // The lock goes with its process, however it ended.
  EXPECT_EQ(ForwardEngine(settings, InFolder(dir.Path())).NotForwarding(), "");
}

// ---- what the sent memory holds is never sent again ----

struct LeftoverCase {
  std::string name;
  // Leaves an earlier version's queue file listing frame 1 for http://a/, which its sent
  // memory holds.
  void (*leave)(const std::filesystem::path& queueFile);
};

class AlreadySentTest : public testing::TestWithParam<LeftoverCase> {};

TEST_P(AlreadySentTest, IsDroppedFromTheQueueUnsent) {
  TempDir dir;
  const auto queueFile = dir.Path() / kQueueFileName;
  AppendLine(dir.Path() / kSentFileName, SentLine("http://a/", KeyOf(1)));
  AppendLine(queueFile, "+\t2\thttp://a/\t" + KeyOf(2) + "\tbody2");
  GetParam().leave(queueFile);
  {
    ForwardEngine engine(Station({"http://a/"}), InFolder(dir.Path()));
    EXPECT_EQ(engine.Counts().queued, 1u);
    const std::vector<PendingRequest> due = engine.TakeDue(Clock::now());
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].key, KeyOf(2));
  }
  const ForwardStore reread(dir.Path(), true);
  EXPECT_FALSE(reread.Holds("http://a/", KeyOf(1)));
  EXPECT_TRUE(reread.Holds("http://a/", KeyOf(2)));
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, AlreadySentTest,
    testing::Values(
        // Remembered as sent, then the crash before its removal from the queue.
        LeftoverCase{"CrashBetweenTheTwoAppends",
                     [](const std::filesystem::path& file) {
                       AppendLine(file, "+\t1\thttp://a/\t" + KeyOf(1) + "\tbody1");
                     }},
        // The removal was written, but the file lost its end.
        LeftoverCase{"RemovalCutOff",
                     [](const std::filesystem::path& file) {
                       AppendLine(file, "+\t1\thttp://a/\t" + KeyOf(1) + "\tbody1");
                       AppendText(file, "-\t1\t3a");
                     }}),
    CaseName<LeftoverCase>);

// ---- an unusable sent memory or database stops forwarding ----

struct UnusableCase {
  std::string name;
  // Spoils the data folder; returns the folder to forward from.
  std::filesystem::path (*spoil)(const std::filesystem::path& dir);
  std::string said;  // in the message, after "forwarding stopped: "
};

class UnusableStoreTest : public testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableStoreTest, StopsForwardingAndSaysWhy) {
  TempDir dir;
  const std::filesystem::path folder = GetParam().spoil(dir.Path());
  ForwardEngine engine(Station({"http://a/"}), InFolder(folder));
  EXPECT_EQ(engine.NotForwarding().rfind("forwarding stopped: ", 0), 0u) << engine.NotForwarding();
  EXPECT_NE(engine.NotForwarding().find(GetParam().said), std::string::npos)
      << engine.NotForwarding();
  // Advice for kelvor1-decode's archive commands would mislead here.
  EXPECT_EQ(engine.NotForwarding().find("--archive"), std::string::npos) << engine.NotForwarding();
  EXPECT_FALSE(engine.LockBusy());
  engine.Submit(Frame(1), kTime);
  EXPECT_TRUE(engine.TakeDue(Clock::now() + 1h).empty());
  EXPECT_FALSE(engine.NextDue(Clock::now()).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableStoreTest,
    testing::Values(UnusableCase{"AFolderInPlaceOfTheOldSentMemory",
                                 [](const std::filesystem::path& dir) {
                                   std::filesystem::create_directory(dir / kSentFileName);
                                   return dir;
                                 },
                                 std::string(kSentFileName) + " cannot be read: Is a directory"},
                    UnusableCase{"DataFolderInsideAFile",
                                 [](const std::filesystem::path& dir) {
                                   std::ofstream(dir / "file") << "x";
                                   return dir / "file" / "data";
                                 },
                                 "file/data: Not a directory"},
                    UnusableCase{"TextAtTheArchivePath",
                                 [](const std::filesystem::path& dir) {
                                   std::ofstream(dir / archive::kArchiveFileName)
                                       << "time,value\n1,2\n";
                                   return dir;
                                 },
                                 "archive.sqlite is not a Kelvor1 archive (not an SQLite "
                                 "database), and forwarding keeps its queue and what each "
                                 "server accepted in that file: nothing is sent, so no frame "
                                 "goes out twice. The file was left unchanged; move it away to "
                                 "forward again."},
                    UnusableCase{"AFolderAtTheArchivePath",
                                 [](const std::filesystem::path& dir) {
                                   std::filesystem::create_directory(dir /
                                                                     archive::kArchiveFileName);
                                   return dir;
                                 },
                                 "archive.sqlite is not a file, and forwarding keeps its queue"},
                    UnusableCase{"ANewerProgramsArchive",
                                 [](const std::filesystem::path& dir) {
                                   { ForwardStore made(dir, true); }
                                   testdata::ExecuteSql((dir / archive::kArchiveFileName).string(),
                                                        "PRAGMA user_version=99");
                                   return dir;
                                 },
                                 "archive.sqlite was written by a newer Kelvor1 (archive version "
                                 "99; this program knows up to " +
                                     std::to_string(archive::kSchemaVersion) +
                                     "), and forwarding keeps its queue and what each server "
                                     "accepted in that file: nothing is sent, so no frame goes "
                                     "out twice. The file was left unchanged; forward with the "
                                     "newer program, or update this one."}),
    CaseName<UnusableCase>);

// Another program's file where the database goes: it stays as it was, and so do the
// earlier version's files, which nothing has brought in.
TEST(UnusableStore, AForeignFileAtTheArchivePathIsLeftAsItIsAndNothingIsSent) {
  TempDir dir;
  const std::string foreign = "time,value\n2026-12-01,4.2\n";
  std::ofstream(dir.Path() / archive::kArchiveFileName) << foreign;
  AppendLine(dir.Path() / kQueueFileName, "+\t1\thttp://a/\t" + KeyOf(1) + "\tbody1");
  {
    ForwardEngine engine(Station({"http://a/"}), InFolder(dir.Path()));
    EXPECT_NE(engine.NotForwarding().find("not a Kelvor1 archive"), std::string::npos)
        << engine.NotForwarding();
    EXPECT_EQ(engine.Submit(Frame(2), kTime), 1);  // kept for this run, never sent
    EXPECT_TRUE(engine.TakeDue(Clock::now() + 1h).empty());
  }
  EXPECT_EQ(FileText(dir.Path() / archive::kArchiveFileName), foreign);
  EXPECT_FALSE(
      std::filesystem::exists(dir.Path() / (std::string(archive::kArchiveFileName) + "-wal")));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / kQueueFileName));
}

// The server accepted frame 1, but the database cannot take it: forwarding stops, and the
// transaction leaves the request queued and unremembered, as before the answer.
TEST(UnusableStore, AFailedAcceptanceStopsTheRestAndChangesNothingStored) {
  TempDir dir;
  {
    ForwardEngine engine(Station({"http://a/"}), InFolder(dir.Path()));
    engine.Submit(Frame(1), kTime);
    engine.Submit(Frame(2), kTime);
    const std::vector<PendingRequest> due = engine.TakeDue(Clock::now());
    ASSERT_EQ(due.size(), 2u);
    testdata::ExecuteSql((dir.Path() / archive::kArchiveFileName).string(),
                         "CREATE TRIGGER full BEFORE DELETE ON forward_queue "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    engine.Succeeded(due[0].id);
    EXPECT_EQ(engine.NotForwarding().rfind("forwarding stopped: ", 0), 0u)
        << engine.NotForwarding();
    EXPECT_NE(engine.NotForwarding().find("disk full"), std::string::npos);
    engine.Failed(due[1].id, "HTTP 503", Clock::now());
    EXPECT_TRUE(engine.TakeDue(Clock::now() + 1h).empty());
    EXPECT_EQ(CountsText(engine.Counts()), "forwarded 1, queued 1, refused 0");
  }
  testdata::ExecuteSql((dir.Path() / archive::kArchiveFileName).string(), "DROP TRIGGER full");
  const ForwardStore stored(dir.Path(), true);
  EXPECT_FALSE(stored.Sent("http://a/", KeyOf(1)));
  EXPECT_TRUE(stored.Holds("http://a/", KeyOf(1)));
  EXPECT_TRUE(stored.Holds("http://a/", KeyOf(2)));
}

// ---- another program holding the database ----

// A database browser, a backup or a VACUUM: an exclusive transaction on another connection.
class DatabaseHolder {
 public:
  explicit DatabaseHolder(const std::filesystem::path& path) {
    sqlite3_open(path.c_str(), &db_);
    held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~DatabaseHolder() { sqlite3_close_v2(db_); }
  bool Held() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

TEST(BusyDatabase, IsAWaitNeverAStopNorASecondSend) {
  TempDir dir;
  const Clock::time_point now = Clock::now();
  {
    ForwardEngine engine(Station({"http://a/"}), InFolder(dir.Path()));
    engine.Submit(Frame(1), kTime);
    engine.Submit(Frame(2), kTime);
    std::vector<PendingRequest> due = engine.TakeDue(now);
    ASSERT_EQ(due.size(), 2u);
    {
      DatabaseHolder holder(dir.Path() / archive::kArchiveFileName);
      ASSERT_TRUE(holder.Held());
      const auto start = std::chrono::steady_clock::now();
      engine.Succeeded(due[0].id);
      // The window makes this call: it must not sit out the archive's own 5 s wait.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
      EXPECT_EQ(engine.NotForwarding(), "");
      EXPECT_TRUE(engine.Waiting());
      EXPECT_NE(engine.WaitingFor().find("locked"), std::string::npos) << engine.WaitingFor();
      EXPECT_EQ(engine.Submit(Frame(3), kTime), 1);
      engine.Failed(due[1].id, "HTTP 503", now);
      // Nothing starts before the acceptance is stored.
      EXPECT_TRUE(engine.TakeDue(now + 1h).empty());
      EXPECT_FALSE(engine.NextDue(now).has_value());
      EXPECT_FALSE(engine.RetryWrites());
    }
    EXPECT_TRUE(engine.RetryWrites());
    EXPECT_EQ(engine.WaitingFor(), "");
    EXPECT_EQ(CountsText(engine.Counts()), "forwarded 1, queued 2, refused 0");
    // After the 503, one request probes the server before the rest follow.
    EXPECT_EQ(engine.TakeDue(now + 1h).size(), 1u);
  }
  // What waited is in the database, in its order: frame 1 sent, frames 2 and 3 queued.
  const ForwardStore stored(dir.Path(), true);
  EXPECT_TRUE(stored.Sent("http://a/", KeyOf(1)));
  EXPECT_FALSE(stored.Holds("http://a/", KeyOf(1)));
  EXPECT_TRUE(stored.Holds("http://a/", KeyOf(2)));
  EXPECT_TRUE(stored.Holds("http://a/", KeyOf(3)));
}

TEST(BusyDatabase, AtStartIsWaitedOutAsAnotherForwarderIs) {
  TempDir dir;
  { ForwardEngine first(Station({"http://a/"}), InFolder(dir.Path())); }  // makes the database
  std::unique_ptr<ForwardEngine> engine;
  {
    DatabaseHolder holder(dir.Path() / archive::kArchiveFileName);
    ASSERT_TRUE(holder.Held());
    engine = std::make_unique<ForwardEngine>(Station({"http://a/"}), InFolder(dir.Path()));
    EXPECT_TRUE(engine->LockBusy());
    EXPECT_EQ(engine->NotForwarding().rfind("waiting for the database: ", 0), 0u)
        << engine->NotForwarding();
    EXPECT_EQ(engine->Submit(Frame(1), kTime), 0);  // held until the database is read
  }
  EXPECT_TRUE(engine->TryLock());
  EXPECT_EQ(engine->NotForwarding(), "");
  EXPECT_EQ(engine->TakeDue(Clock::now()).size(), 1u);
}

// ---- damaged lines ----

TEST(DamagedLines, AreCountedPerFileAndReportedOnce) {
  TempDir dir;
  AppendLine(dir.Path() / kSentFileName, SentLine("http://a/", KeyOf(1)));
  AppendLine(dir.Path() / kQueueFileName, "+\t2\thttp://a/\t" + KeyOf(2) + "\tbody");
  AppendText(dir.Path() / kSentFileName, "not a line\nhttp://a/\t00");
  AppendText(dir.Path() / kQueueFileName, "+\t5\tcut");
  {
    ForwardEngine engine(Station({"http://a/"}), InFolder(dir.Path()));
    EXPECT_EQ(engine.TakeNotices(),
              (std::vector<std::string>{"forward-sent.txt: 2 damaged lines skipped",
                                        "forward-queue.txt: 1 damaged line skipped"}));
    EXPECT_TRUE(engine.TakeNotices().empty());
    EXPECT_EQ(engine.Counts().queued, 1u);
    EXPECT_EQ(engine.Submit(Frame(1), kTime), 0);  // the intact lines still count
  }
  // Brought in and renamed: nothing to report a second time.
  EXPECT_TRUE(ForwardEngine(Station({"http://a/"}), InFolder(dir.Path())).TakeNotices().empty());
}

// ---- private files ----

class PrivateFilesTest : public testing::Test {
 protected:
  void SetUp() override { oldMask = umask(022); }
  void TearDown() override { umask(oldMask); }

  static unsigned ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  mode_t oldMask = 0;
};

TEST_F(PrivateFilesTest, EveryFileTheEngineWritesIsTheUsersAlone) {
  TempDir dir;
  ForwardEngine engine(Station({"http://a/"}), InFolder(dir.Path()));
  engine.Submit(Frame(1), kTime);
  engine.Submit(Frame(2), kTime);
  engine.Succeeded(engine.TakeDue(Clock::now()).at(0).id);
  const std::string database(archive::kArchiveFileName);
  for (const std::string& name :
       {database, database + "-wal", database + "-shm", std::string(kQueueLockName)}) {
    EXPECT_EQ(ModeOf(dir.Path() / name), 0600u) << name;
  }
  Journal fresh(dir.Path() / "rewritten.txt");
  std::string error;
  ASSERT_TRUE(fresh.Rewrite({"a"}, error)) << error;
  EXPECT_EQ(ModeOf(fresh.Path()), 0600u);
}

// ---- user information ----

TEST(UserInformation, NeverReachesTheFilesAndIsPutBackToSend) {
  TempDir dir;
  const std::string withPassword = "http://user:secret@a.example/x";
  {
    ForwardEngine engine(Station({withPassword}), InFolder(dir.Path()));
    engine.Submit(Frame(1), kTime);
    engine.Submit(Frame(2), kTime);
    const std::vector<PendingRequest> due = engine.TakeDue(Clock::now());
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].url, withPassword);
    engine.Succeeded(due[0].id);
    engine.Failed(due[1].id, "HTTP 503", Clock::now());
  }
  const std::string stored = StoredText(dir.Path());
  EXPECT_NE(stored.find("http://a.example/x"), std::string::npos);
  EXPECT_EQ(stored.find("secret"), std::string::npos);
  EXPECT_EQ(stored.find("user"), std::string::npos);
  // A new password is the same server: nothing is sent to it twice, the rest goes out.
  const std::string newPassword = "http://user:changed@a.example/x";
  ForwardEngine later(Station({newPassword}), InFolder(dir.Path()));
  EXPECT_EQ(later.Submit(Frame(1), kTime), 0);
  const std::vector<PendingRequest> due = later.TakeDue(Clock::now());
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].url, newPassword);
  EXPECT_EQ(due[0].key, KeyOf(2));
}

TEST(UserInformation, FilesOfAnEarlierVersionAreBroughtInAndKeptWithoutIt) {
  TempDir dir;
  const std::string withPassword = "http://user:secret@a.example/x";
  const Digest digest = DigestOf(KeyOf(1));
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(digest.forwards),
                static_cast<unsigned long long>(digest.backwards));
  testing_journal::AppendLine(dir.Path() / kSentFileName, withPassword + "\t" + hex);
  const std::string key2 = KeyOf(2);
  testing_journal::AppendLine(dir.Path() / kQueueFileName,
                              "+\t7\t" + withPassword + "\t" + key2 + "\tbody2");

  ForwardEngine engine(Station({withPassword}), InFolder(dir.Path()));
  EXPECT_EQ(engine.Submit(Frame(1), kTime), 0);
  const std::vector<PendingRequest> due = engine.TakeDue(Clock::now());
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].url, withPassword);
  EXPECT_EQ(due[0].body, "body2");
  EXPECT_EQ(StoredText(dir.Path()).find("secret"), std::string::npos);
  for (std::string_view name : {kSentFileName, kQueueFileName}) {
    const std::filesystem::path imported = dir.Path() / (std::string(name) + ".imported");
    EXPECT_NE(FileText(imported), "") << name;
    EXPECT_EQ(FileText(imported).find("secret"), std::string::npos) << name;
  }
}

struct UserInfoCase {
  std::string name;
  std::string url;
  std::string plain;
};

class UrlWithoutUserInfoTest : public testing::TestWithParam<UserInfoCase> {};

TEST_P(UrlWithoutUserInfoTest, TakesOutOnlyTheUserInformation) {
  EXPECT_EQ(UrlWithoutUserInfo(GetParam().url), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlWithoutUserInfoTest,
    testing::Values(UserInfoCase{"UserAndPassword", "https://u:pw@host:8443/x?k=1",
                                 "https://host:8443/x?k=1"},
                    UserInfoCase{"UserOnly", "http://u@host", "http://host"},
                    UserInfoCase{"AtInPassword", "http://u:p@ss@host/", "http://host/"},
                    UserInfoCase{"AtInPath", "http://host/a@b", "http://host/a@b"},
                    UserInfoCase{"AtInQuery", "http://host?to=a@b", "http://host?to=a@b"},
                    UserInfoCase{"AtInFragment", "http://host#a@b", "http://host#a@b"},
                    UserInfoCase{"Plain", "https://db.satnogs.org/api/telemetry/",
                                 "https://db.satnogs.org/api/telemetry/"}),
    CaseName<UserInfoCase>);

// ---- pauses and counts ----

struct AtLeastCase {
  std::string name;
  std::chrono::milliseconds atLeast;
  std::chrono::milliseconds pause;
};

class FailedAtLeastTest : public testing::TestWithParam<AtLeastCase> {};

TEST_P(FailedAtLeastTest, PausesAsLongAsTheServerAskedElseForTheBackoff) {
  TempDir dir;
  ForwardEngine engine(Station({"http://a/"}), InFolder(dir.Path()));  // backoff from 100 ms
  engine.Submit(Frame(1), kTime);
  const Clock::time_point t0 = Clock::now();
  engine.Failed(engine.TakeDue(t0).at(0).id, "HTTP 503", t0, GetParam().atLeast);
  EXPECT_EQ(engine.NextDue(t0), t0 + GetParam().pause);
}

INSTANTIATE_TEST_SUITE_P(Table, FailedAtLeastTest,
                         testing::Values(AtLeastCase{"None", 0ms, 100ms},
                                         AtLeastCase{"ShorterThanBackoff", 50ms, 50ms},
                                         AtLeastCase{"LongerThanBackoff", 3s, 3s}),
                         CaseName<AtLeastCase>);

TEST(FailedAtLeast, ALaterAnswerOfTheSameRoundCanOnlyLengthenThePause) {
  TempDir dir;
  ForwardEngine engine(Station({"http://a/"}), InFolder(dir.Path()));
  engine.Submit(Frame(1), kTime);
  engine.Submit(Frame(2), kTime);
  const Clock::time_point t0 = Clock::now();
  const std::vector<PendingRequest> due = engine.TakeDue(t0);
  ASSERT_EQ(due.size(), 2u);
  engine.Failed(due[0].id, "HTTP 503", t0);
  engine.Failed(due[1].id, "HTTP 503", t0 + 10ms, 2s);
  EXPECT_EQ(engine.NextDue(t0), t0 + 10ms + 2s);
}

// ---- work per answer ----

// A long queue behind a paused URL must not be looked at again for every answer of
// another URL: the engine's own count of entries and URL states it touched stays a small
// multiple of the requests, where a scan of the queue per answer would be their square.
TEST(EngineWork, GrowsWithTheRequestsNotWithTheQueue) {
  TempDir dir;
  ForwardEngine engine(Station({"http://a/", "http://b/"}), InFolder(dir.Path()));
  constexpr int kFrames = 4000;
  for (int n = 0; n < kFrames; ++n) ASSERT_EQ(engine.Submit(Frame(n), kTime), 2);
  const Clock::time_point now = Clock::now();
  int accepted = 0;
  int answers = 0;
  while (accepted < kFrames) {
    const std::vector<PendingRequest> due = engine.TakeDue(now);
    ASSERT_FALSE(due.empty());
    for (const PendingRequest& request : due) {
      ++answers;
      if (request.url == "http://a/") {
        engine.Succeeded(request.id);
        ++accepted;
      } else {
        engine.Failed(request.id, "HTTP 503", now);
      }
    }
    ASSERT_TRUE(engine.NextDue(now).has_value() || accepted == kFrames);
  }
  EXPECT_EQ(engine.Counts().queued, static_cast<std::size_t>(kFrames));
  EXPECT_LE(answers, kFrames + 4);  // b failed once, for the requests it had open
  EXPECT_LE(engine.Steps(), 6u * 2 * kFrames) << engine.Steps();
}

}  // namespace
}  // namespace kelvor::sids
