/*
 * Inspects other processes through /proc and can hold one still at a known point for that
 * inspection. The holding rests on FIFO rules: a writer can tell when a reader has opened or
 * closed the pipe, and a reader blocks while a writer keeps it open without writing.
 * HoldWorkbookReader serves two openings in turn, finds the second reader among the parent's
 * children by its descriptors, and hands its process id to the callback. The stop flag is polled
 * in each waiting loop, so another thread can end the wait.
 */
#include "tests/support/HeldReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace qntest {

namespace {

std::string Proc(pid_t pid, const std::string& what) { return "/proc/" + std::to_string(pid) + "/" + what; }

// Opens the FIFO for writing once some process has it open for reading.
int OpenWhenRead(const std::string& path, const std::atomic<bool>& stop) {
  while (!stop) {
    // Opening a FIFO for writing without blocking fails with ENXIO while nobody reads it; that is
    // the one error worth another try.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Waits until every reader of the FIFO has closed it.
void WaitUnread(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    // No events are asked for, because poll reports POLLERR regardless, and on the writing end
    // that means no reader is left. The 20 ms limit lets stop be seen.
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 20) > 0 && (p.revents & POLLERR)) return;
  }
}

std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends during the listing leaves a status file that cannot be read; the loop
    // below then finds no line and the process is passed over.
    std::ifstream status(e.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("PPid:", 0) == 0) {
        if (std::stol(line.substr(5)) == parent) out.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
  }
  return out;
}

}  // namespace

std::string RandomMarker() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string s = "qnmark";
  // The terminating zero of kChars is left out of the draw, which leaves 36 characters.
  for (int i = 0; i < 26; ++i) s += kChars[rd() % (sizeof kChars - 1)];
  return s;
}

std::string ProcessExe(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink(Proc(pid, "exe"), ec).string();
}

std::vector<std::string> ProcessEnvironment(pid_t pid) {
  std::ifstream in(Proc(pid, "environ"), std::ios::binary);
  std::vector<std::string> out;
  std::string var;
  // The kernel separates the entries with zero bytes, not line ends.
  while (std::getline(in, var, '\0'))
    if (!var.empty()) out.push_back(var);
  return out;
}

std::map<int, std::string> ProcessDescriptors(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Proc(pid, "fd"), ec)) {
    std::error_code lec;
    // A descriptor closed since the listing gets an empty text instead of raising an error.
    out[std::stoi(e.path().filename().string())] = fs::read_symlink(e.path(), lec).string();
  }
  return out;
}

bool MemoryHolds(pid_t pid, std::string_view text) {
  std::ifstream maps(Proc(pid, "maps"));
  const int mem = ::open(Proc(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC);
  // False is also the answer when the memory cannot be opened, not only when the text is absent.
  if (mem < 0) return false;
  constexpr size_t kChunk = size_t{1} << 20;
  std::string buf;
  std::string line;
  bool found = false;
  while (!found && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.empty() || perms[0] != 'r') continue;
    const size_t dash = range.find('-');
    const uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end - begin >= (uint64_t{1} << 30)) continue;
    // Chunks overlap by the text's length, so that no text is cut in two.
    for (uint64_t at = begin; at < end && !found;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, end - at));
      buf.resize(want);
      const ssize_t n = ::pread(mem, buf.data(), want, static_cast<off_t>(at));
      // Some mappings are marked readable and still refuse the read; that ends this mapping only,
      // and the search goes on with the next.
      if (n <= 0) break;
      found = std::string_view(buf.data(), static_cast<size_t>(n)).find(text) != std::string_view::npos;
      if (static_cast<size_t>(n) < want || at + want >= end) break;
      // With a text of 10 bytes the next chunk starts 9 bytes before the end of this one, enough
      // to find a text that straddles the border. The text must be shorter than a chunk, or the
      // position would not advance.
      at += want - (text.size() - 1);
    }
  }
  ::close(mem);
  return found;
}

void MakeHoldingWorkbook(const std::string& path) { ::mkfifo(path.c_str(), 0600); }

void HoldWorkbookReader(const std::string& path, pid_t parent, const std::function<void(pid_t)>& look,
                        const std::atomic<bool>& stop) {
  // The first look at the file: the signature of a compound document.
  int fd = OpenWhenRead(path, stop);
  if (fd < 0) return;
  const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  const bool fed = ::write(fd, signature, 8) == 8;
  // The first reader has to be gone before the FIFO is opened again: otherwise the second
  // OpenWhenRead could succeed at once on that same reader and take it for the next one.
  WaitUnread(fd, stop);
  ::close(fd);
  if (!fed) return;

  // The reader: held in its first read while the FIFO stays open and empty.
  fd = OpenWhenRead(path, stop);
  if (fd < 0) return;
  std::error_code ec;
  // The links under /proc name the resolved path, so a relative path or one through a symbolic
  // link would never compare equal.
  const std::string target = fs::weakly_canonical(path, ec).string();
  // Its open returns only now: its descriptor appears a moment later.
  for (bool seen = false; !seen && !stop;) {
    for (pid_t child : Children(parent)) {
      for (const auto& [number, d] : ProcessDescriptors(child)) {
        // The seen flag keeps look to a single call, even when a child holds the FIFO on two
        // descriptors or several children have it open. Closing fd after the loop is what releases
        // the reader, with an end of file.
        if (d != target || seen) continue;
        look(child);
        seen = true;
      }
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
}

}  // namespace qntest
