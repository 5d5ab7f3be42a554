#pragma once
// File names that come from data (variables, job rows, imported data,
// definitions) reach the file system only through DataFilePath. A relative
// name is read against the start folder; the result must lie inside the
// start folder or inside one of the folders of the local setting
// "allowedfolders" (absolute folders separated by ";"). The names the system
// builds itself under the start folder (trace, error log, structures) need
// no check.

#include <string>

class TGeneralFunctions;

// The local path the name stands for: "\" read as "/", "." and ".." folded
// and the symbolic links of its existing part followed, so that what is
// checked is what gets opened. Raises Exception naming the file when the
// path lies outside every folder the run may use. An empty name stays empty
// for the caller's own "no file" answer.
std::string ResolveDataPath(const std::string& FileName, const std::string& StartPath,
                            const std::string& AllowedFolders);

// ResolveDataPath with the context's start folder and "allowedfolders".
std::string DataFilePath(TGeneralFunctions& gf, const std::string& FileName);
