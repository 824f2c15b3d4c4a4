// An earlier version's forwarding queue and sent memory read from arbitrary file bytes: no
// crash, every line either kept or counted as damaged, the queue's requests well-formed;
// and a reception time is either refused or turned into a well-formed stamp.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sids/forward_store.h"
#include "sids/legacy_journal.h"
#include "sids/sids.h"

namespace {

// In memory where there is such a folder: every repair syncs its file to disk. Removed
// after each input, since libFuzzer may end the process without running exit handlers.
std::filesystem::path FileNamed(const char* name) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  return base / ("kelvor-fuzz-" + std::to_string(getpid()) + "-" + name);
}

void Write(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvor::sids;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto stamp = SidsTimestamp(bytes)) {
    FUZZ_CHECK(stamp->size() == 24 && (*stamp)[10] == 'T' && stamp->ends_with(".000Z"),
               "a stamp is YYYY-MM-DDTHH:MM:SS.000Z");
  }

  const std::filesystem::path queueFile = FileNamed("queue.txt");
  Write(queueFile, bytes);
  const std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) +
                            (bytes.empty() || bytes.back() == '\n' ? 0 : 1);
  {
    const QueueJournal queue = ReadQueueJournal(queueFile);
    FUZZ_CHECK(queue.error.empty(), "a plain file is read");
    FUZZ_CHECK(queue.requests.size() + static_cast<std::size_t>(queue.damaged) <= lines,
               "no more requests and damaged lines than lines");
    for (const auto& [id, request] : queue.requests) {
      FUZZ_CHECK(id == request.id && id > 0, "a request keeps its own id");
      FUZZ_CHECK(request.url.find('\t') == std::string::npos &&
                     request.body.find('\n') == std::string::npos,
                 "no field holds a separator");
      FUZZ_CHECK(request.key.find('\t') != std::string::npos, "a key is a stamp and a hex");
    }
  }

  const std::filesystem::path sentFile = FileNamed("sent.txt");
  Write(sentFile, bytes);
  {
    const SentJournal sent = ReadSentJournal(sentFile);
    FUZZ_CHECK(sent.error.empty(), "a plain file is read");
    FUZZ_CHECK(sent.entries.size() + static_cast<std::size_t>(sent.damaged) == lines,
               "every line is kept or counted as damaged, once");
  }
  std::filesystem::remove(queueFile);
  std::filesystem::remove(sentFile);
  return 0;
}
