// Test helpers that build KISS capture bytes and files: frames as they stand on file,
// 145-byte beacon frames with fields set at offsets, time frames, and a self-removing temp folder.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::testdata {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// The bytes of a text, one byte per char (any bytes, NULs included).
inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A frame's bytes with 192 written as FESC TFEND and 219 as FESC TFESC.
inline Bytes Escape(std::span<const std::uint8_t> frame) {
  Bytes out;
  out.reserve(frame.size() + 8);
  for (std::uint8_t b : frame) {
    if (b == kFend) {
      out.push_back(kFesc);
      out.push_back(kTfend);
    } else if (b == kFesc) {
      out.push_back(kFesc);
      out.push_back(kTfesc);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// One frame as it stands on file: FEND, the escaped bytes, FEND.
inline Bytes KissFrame(std::span<const std::uint8_t> frame) {
  Bytes out{kFend};
  Bytes escaped = Escape(frame);
  out.insert(out.end(), escaped.begin(), escaped.end());
  out.push_back(kFend);
  return out;
}

// A time frame: KISS type byte 0 followed by the text.
inline Bytes TimeFrame(std::string_view text) {
  // Sized first: growing a one-byte vector here trips a false -Warray-bounds in GCC 12.
  Bytes out(text.size() + 1, 0);
  std::copy(text.begin(), text.end(), out.begin() + 1);
  return out;
}

// Pieces laid end to end (frames on file, junk, ...).
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Unescaped frames, each written as a KISS frame, one after another.
inline Bytes KissFile(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const Bytes& frame : frames) {
    Bytes onFile = KissFrame(frame);
    out.insert(out.end(), onFile.begin(), onFile.end());
  }
  return out;
}

// A 145-byte beacon frame (unescaped, type byte at offset 0), all zero until set.
// Multi-byte fields are little-endian, as the satellite sends them.
class BeaconFrameBuilder {
 public:
  static constexpr std::size_t kLength = 145;

  BeaconFrameBuilder() : bytes_(kLength, 0) {}

  BeaconFrameBuilder& SetByte(std::size_t offset, std::uint8_t value) {
    bytes_.at(offset) = value;
    return *this;
  }
  BeaconFrameBuilder& SetU16(std::size_t offset, std::uint16_t value) {
    SetByte(offset, static_cast<std::uint8_t>(value & 0xFF));
    return SetByte(offset + 1, static_cast<std::uint8_t>(value >> 8));
  }
  BeaconFrameBuilder& SetI16(std::size_t offset, std::int16_t value) {
    return SetU16(offset, static_cast<std::uint16_t>(value));
  }
  BeaconFrameBuilder& SetI32(std::size_t offset, std::int32_t value) {
    auto u = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
      SetByte(offset + i, static_cast<std::uint8_t>(u >> (8 * i)));
    return *this;
  }
  // Bytes of text from offset on (the beacon text sits at 139..144: six bytes).
  BeaconFrameBuilder& SetText(std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      SetByte(offset + i, static_cast<std::uint8_t>(text[i]));
    }
    return *this;
  }

  const Bytes& Frame() const { return bytes_; }
  // The frame as it stands on file, escapes and FENDs included.
  Bytes OnFile() const { return KissFrame(bytes_); }

 private:
  Bytes bytes_;
};

// A beacon told apart from others by tag (offset 1), holding the bytes a transport must carry
// through unchanged: FEND and FESC (escaped on file and on a link), LF and CR (line ends to a
// serial line), and the beacon text "KV1ABC".
inline Bytes TaggedBeacon(std::uint8_t tag) {
  return BeaconFrameBuilder()
      .SetByte(1, tag)
      .SetByte(2, kFend)
      .SetByte(3, kFesc)
      .SetByte(4, '\n')
      .SetByte(5, '\r')
      .SetText(139, "KV1ABC")
      .Frame();
}

// A fresh folder under the system's temp folder, removed with everything in it at the end.
// A whole file's bytes as text; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvor-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Full path of a name inside the folder (the file need not exist).
  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }

  // Writes bytes to name inside the folder and returns the file's full path.
  std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    std::string full = PathOf(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvor::testdata
