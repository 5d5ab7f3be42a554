#pragma once
// Text helpers of the run-time library. Everything works on bytes unless the
// name says Utf8; positions are 1-based as the system's callers count them.
// Blanks are the characters of code 32 or less; case folding touches A-Z only,
// so bytes of multi-byte UTF-8 characters are never changed or trimmed.

#include <cstdint>
#include <string>
#include <vector>

std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string LowerCase(const std::string& s);
std::string UpperCase(const std::string& s);

bool SameText(const std::string& a, const std::string& b);
// Difference of the first differing characters (A-Z folded to upper case),
// or of the lengths when one text starts the other: < 0, 0 or > 0.
int CompareText(const std::string& a, const std::string& b);
int CompareStr(const std::string& a, const std::string& b);

// 0 when sub is empty or absent.
int Pos(const std::string& sub, const std::string& s);
// Searches from offset (1-based); 0 for an offset below 1 or past the end.
int PosEx(const std::string& sub, const std::string& s, int offset = 1);

// index below 1 counts as 1; an index past the end or a count of 0 or less
// gives "".
std::string Copy(const std::string& s, int index, int count);
// Nothing happens for an index outside 1..length or a count of 0 or less.
void Delete(std::string& s, int index, int count);
// index below 1 inserts in front, past the end appends.
void Insert(const std::string& sub, std::string& s, int index);

// Replacements are not searched again; an empty from leaves s unchanged.
std::string StringReplace(const std::string& s, const std::string& from, const std::string& to,
                          bool replaceAll = true, bool ignoreCase = false);

bool StartsStr(const std::string& sub, const std::string& s);
bool EndsStr(const std::string& sub, const std::string& s);
bool StartsText(const std::string& sub, const std::string& s);
bool EndsText(const std::string& sub, const std::string& s);
// Text first, then the part looked for.
bool ContainsStr(const std::string& text, const std::string& sub);
bool ContainsText(const std::string& text, const std::string& sub);

// 'text' with every inner "'" doubled.
std::string QuotedStr(const std::string& s);
std::string AnsiQuotedStr(const std::string& s, char quote);
// The text between a leading quote and its closing quote (doubled quotes
// read as one); s unchanged when it does not start with a closed quote.
std::string AnsiDequotedStr(const std::string& s, char quote);

std::string DupeString(const std::string& s, int count);
// Upper-case hex, zero-padded to digits; negative values in 64-bit two's
// complement.
std::string IntToHex(int64_t value, int digits);
std::string LeftStr(const std::string& s, int count);
std::string RightStr(const std::string& s, int count);

// Every part between separators, empty ones included ("" gives one part).
std::vector<std::string> SplitByChar(const std::string& s, char sep);

// Code points of a UTF-8 text (a stray continuation byte is not counted).
size_t Utf8Length(const std::string& s);
// Copy counted in code points.
std::string Utf8Copy(const std::string& s, int index, int count);
