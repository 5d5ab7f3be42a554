#pragma once
// Windows-1252, the system's 8-bit code page, converted at the file
// boundary. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same number, so every
// byte survives a round trip.

#include <string>

// Characters the code page cannot hold, and malformed UTF-8 bytes, become "?".
std::string Utf8ToCp1252(const std::string& s);
std::string Cp1252ToUtf8(const std::string& s);
