// Bytes of frame texts turned into characters the way the Windows-1252 code page reads them.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::platform {

// One UTF-16 unit per byte. 0x80..0x9F take their Windows-1252 letters (euro sign, quotes,
// dashes, ...); the five bytes that code page leaves unassigned map to the C1 control of
// the same number, as Windows itself converts them. NUL bytes stay NUL characters.
std::u16string Windows1252ToUtf16(std::string_view bytes);

// The same text as UTF-8, for tools that print it.
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace kelvor::platform
