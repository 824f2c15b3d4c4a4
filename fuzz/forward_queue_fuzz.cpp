// The forwarding queue and sent memory read from arbitrary file bytes: no crash, a damaged
// file is repaired on the first load so a second load finds nothing damaged and the same
// requests; and a reception time is either refused or turned into a well-formed stamp.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sids/forward_store.h"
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
  {
    PendingQueue first(queueFile, true);
    PendingQueue second(queueFile, true);
    FUZZ_CHECK(second.Damaged() == 0, "the first load leaves no damaged line");
    FUZZ_CHECK(first.Requests().size() == second.Requests().size(),
               "a reload finds the same requests");
    auto a = first.Requests().begin();
    for (auto b = second.Requests().begin(); b != second.Requests().end(); ++a, ++b) {
      FUZZ_CHECK(a->first == b->first && a->second.url == b->second.url &&
                     a->second.key == b->second.key && a->second.body == b->second.body,
                 "a reload finds the same requests");
    }
  }

  const std::filesystem::path sentFile = FileNamed("sent.txt");
  Write(sentFile, bytes);
  {
    SentMemory first(sentFile, true);
    SentMemory second(sentFile, true);
    FUZZ_CHECK(second.Damaged() == 0 && second.Size() == first.Size(),
               "the sent memory reloads whole after its repair");
  }
  std::filesystem::remove(queueFile);
  std::filesystem::remove(sentFile);
  return 0;
}
