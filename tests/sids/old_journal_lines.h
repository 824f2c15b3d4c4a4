// Lines as the journal files of earlier versions held them, for the tests of their import.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sids/forward_store.h"

namespace kelvor::sids::testing_journal {

// payload TAB the 8 hex digits of its 32-bit FNV-1a, as the old journals checked each line.
inline std::string JournalLine(const std::string& payload) {
  std::uint32_t hash = 2166136261u;
  for (const char c : payload) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", hash);
  return payload + '\t' + sum + '\n';
}

inline void AppendLine(const std::filesystem::path& file, const std::string& payload) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << JournalLine(payload);
  ASSERT_TRUE(out.flush()) << file;
}

inline std::string SentLine(const std::string& url, const std::string& key) {
  const Digest digest = DigestOf(key);
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(digest.forwards),
                static_cast<unsigned long long>(digest.backwards));
  return url + '\t' + hex;
}

}  // namespace kelvor::sids::testing_journal
