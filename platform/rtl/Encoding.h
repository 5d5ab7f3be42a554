#pragma once
// Windows-1252, the system's 8-bit code page, converted at the file
// boundary. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same number, so every
// byte survives a round trip.

#include <cstddef>
#include <string>

// Characters the code page cannot hold, and malformed UTF-8 bytes, become "?".
std::string Utf8ToCp1252(const std::string& s);
std::string Cp1252ToUtf8(const std::string& s);

// UTF-8 itself, for the code that walks text by code points.
void AppendUtf8(std::string& out, char32_t cp);
// Reads the code point at i and moves i past it. A malformed or cut-off
// sequence gives false, with cp the single byte at i and i moved by one.
bool NextUtf8(const std::string& s, size_t& i, char32_t& cp);
bool NextUtf8(const char* s, size_t n, size_t& i, char32_t& cp);
bool IsValidUtf8(const std::string& s);
// UTF-16 bytes from position from (after a byte-order mark), either order.
std::string Utf16ToUtf8(const std::string& bytes, size_t from, bool bigEndian);
// UTF-16 little-endian bytes, without a byte-order mark; a malformed UTF-8
// byte is taken as its Windows-1252 character.
std::string Utf8ToUtf16LE(const std::string& s);
void AppendUtf16LE(std::string& out, const std::string& s);
// The same units written at out, which has room for 2 * n bytes (a byte of
// UTF-8 never gives more); returns how many bytes were written. Runs of
// ASCII are widened many bytes at a time.
size_t WriteUtf16LE(const char* s, size_t n, char* out);

// The text of a file the installation or an older version wrote: a
// byte-order mark chooses the encoding (UTF-8, UTF-16 either order); without
// one the bytes are UTF-8 when they are valid UTF-8 (what files written here
// are), else the system's 8-bit code page.
std::string TextFileToUtf8(const std::string& bytes);
