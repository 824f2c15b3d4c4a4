// The archive's failures as the window tells them: a sentence in the program's words, not
// the database library's.
#pragma once

#include <string>

namespace kelvor::shell {

// what as the archive at archivePath threw it ("the archive /x/archive.sqlite could not be
// opened: unable to open database file") as a sentence that says what is wrong ("The
// archive … could not be opened: its folder /x cannot be written to."). Other texts only
// gain the capital and the full stop. An empty archivePath: where the archive is, is not
// known.
std::string ArchiveProblem(const std::string& what, const std::string& archivePath);

// The same words within a line of other texts: as what was, the library's words replaced.
std::string ArchiveWords(const std::string& what, const std::string& archivePath);

}  // namespace kelvor::shell
