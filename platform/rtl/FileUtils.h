#pragma once
// Paths and whole-file helpers. The system's stored and fixed names use "\"
// as the folder separator; every helper that touches the file system passes
// its path through ToLocalPath first. Failures raise EInOutError with the
// message "I/O error N" and ErrorCode N, N in the system's numbering.

#include <string>
#include <string_view>
#include <system_error>

std::string ToLocalPath(const std::string& path);

// The system's code for an errno value: 3 path not found, 5 access denied,
// 112 disk full, 0 anything else.
int SystemErrorCode(int errnoValue);
// EInOutError for errno.
[[noreturn]] void RaiseInOutError(int errnoValue);

// A trailing "/" or "\" counts as present; "/" is added otherwise.
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Up to and including the last "/" or "\".
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
// With the dot; "" when the name has none.
std::string ExtractFileExt(const std::string& fileName);
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates every missing folder of the path; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
// Puts the file From in the place of To at once, as a rename does; an
// earlier file at To is removed after. Both are local paths. ec tells a
// failure, To then unchanged.
void ReplaceFile(const std::string& From, const std::string& To, std::error_code& ec);
// Without a trailing "/" (except for the root).
std::string GetCurrentDir();

std::string ReadFileToString(const std::string& path);
// Creates or replaces the file; never creates folders.
void WriteStringToFile(const std::string& path, std::string_view data);
// Appends raw bytes, creating the file; never creates folders.
void AppendToFile(const std::string& path, std::string_view data);
