#pragma once
// One character of a record value, written so that no reader of the markup
// takes it for markup: the tag "{/CHAR n}" stands for the character of code
// n and is read as that character, part of the word around it. The filler
// writes it for the characters of placed values that would otherwise open
// a tag or form one of the words the readers look for anywhere in a line;
// templates never hold it, since every "{...}" of a template is a
// placeholder that the filler replaces.

#include <string>
#include <string_view>

namespace markupliteral {

// "{/CHAR n}" for the character c.
std::string Escaped(char c);

// True when tag (from its "{" to its "}") is a "{/CHAR n}" of a valid
// character, which goes to ch as UTF-8.
bool Read(std::string_view tag, std::string& ch);

// The line with every "{/CHAR n}" replaced by its character: the text a
// section-tag line prints.
std::string Unescaped(const std::string& line);

// The words the readers of the brace-slash markup find anywhere in a line
// (whatever the case) and act on: "/PAGENO=" makes the line a page number,
// "NEWPAGE" ends the replay at the last record and hides a line from the
// preview, "ENDOFFILE" drops the last record.
inline constexpr std::string_view kLineWords[] = {"/PAGENO=", "NEWPAGE", "ENDOFFILE"};

}  // namespace markupliteral
