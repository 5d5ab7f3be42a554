#pragma once
// The command list the host reads after a run ({"command":[ ... ): each
// entry is an object with the members "cmd" and "cmdval", to which a task
// may add members of its own before it closes the entry with "},".

#include <string>

// s as the body of a JSON string: quotes, backslashes and control characters
// escaped; every other byte (UTF-8 included) as it stands.
std::string JsonEscape(const std::string& s);

// Appends the opening part of one entry, {"cmd":"CMD","cmdval":"VALUE",
// without its closing brace.
void AppendJsonCommand(std::string& list, const std::string& cmd, const std::string& cmdval);

// Appends ,"NAME":"VALUE" to the open entry.
void AppendJsonMember(std::string& list, const std::string& name, const std::string& value);
