#pragma once
// What another process can read of the one that started it: its program,
// environment, descriptors and memory, read from /proc while the process
// is held still. A workbook that is a FIFO holds the workbook reader: the
// workbook layer's look at the file's first bytes is fed the workbook
// signature, and the reader that opens the file next waits for its first
// bytes until the test has looked at it.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qntest {

// A text of random letters and digits that no program holds by itself.
std::string RandomMarker();

std::string ProcessExe(pid_t pid);
// "NAME=value" entries.
std::vector<std::string> ProcessEnvironment(pid_t pid);
// What each descriptor of the process stands for ("/dev/null", "pipe:[..]"),
// by its number.
std::map<int, std::string> ProcessDescriptors(pid_t pid);
// Whether text lies anywhere in the process's readable memory (mappings of
// a gigabyte or more left out: a sanitizer's shadow reserves terabytes).
bool MemoryHolds(pid_t pid, std::string_view text);

// Makes path a FIFO and, run in a thread of its own, serves it: the
// signature to the first reader, then holds the next one (a child of
// parent) and calls look with its process id before it lets it read an
// empty file. Gives up, without calling look, once stop is set.
void MakeHoldingWorkbook(const std::string& path);
void HoldWorkbookReader(const std::string& path, pid_t parent, const std::function<void(pid_t)>& look,
                        const std::atomic<bool>& stop);

}  // namespace qntest
