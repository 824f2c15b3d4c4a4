// Lines as the journal files of earlier versions held them, for the tests of their import.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sids/forward_store.h"
#include "sids/journal.h"

namespace kelvor::sids::testing_journal {

inline void AppendLine(const std::filesystem::path& file, const std::string& payload) {
  std::string error;
  ASSERT_TRUE(Journal(file).Append(payload, error)) << error;
}

inline std::string SentLine(const std::string& url, const std::string& key) {
  const Digest digest = DigestOf(key);
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(digest.forwards),
                static_cast<unsigned long long>(digest.backwards));
  return url + '\t' + hex;
}

}  // namespace kelvor::sids::testing_journal
