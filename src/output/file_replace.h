// Replacing a file so that a reader sees either the old file or the new one, never a part.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelvor::output {

struct ReplaceResult {
  bool written = false;
  std::string error;  // why not, in the system's words ("Permission denied")
};

// Writes bytes to a temporary file in path's folder and renames it over path. On any
// failure the temporary file is removed and an existing file at path is left as it was.
// A new file gets the usual permissions (0666 less the umask); a replaced one keeps its own.
// A pipe or device at path (/dev/stdout, a script's process substitution) is written into.
ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes);

// Writes all of bytes to fd, going on after interrupted or short writes; false (errno set)
// on the first failure.
bool WriteAll(int fd, std::string_view bytes);

// Takes the next bytes of a file; false once they could not be written, after which the
// producer may stop (the result carries the reason either way).
using ByteSink = std::function<bool(std::string_view bytes)>;
// Gives a file's bytes to the sink in as many pieces as it likes.
using ByteProducer = std::function<void(const ByteSink& sink)>;

// ReplaceFile for a file never held whole in memory: the same temporary file, flush and
// rename, the same writing into a pipe or device. Should produce throw, the temporary file
// is removed, the old file stays and the exception goes on.
ReplaceResult ReplaceFileStreamed(const std::string& path, const ByteProducer& produce);

}  // namespace kelvor::output
