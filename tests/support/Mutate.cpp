/*
 * Produces damaged copies of valid inputs from a seeded generator and runs a test body on each
 * under a time limit. Mutate picks among the single edits, which all draw from one generator, so
 * the order of the calls decides every later result. ForEachMutation walks the corpus in turn and
 * tells a watching thread when each case starts and stops. That thread shares the case's number,
 * start time and opening text with the test thread under one mutex, and aborts the program when a
 * case overruns.
 */
#include "tests/support/Mutate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace qntest {

namespace {

const char* const EdgeNumbers[] = {"0", "-1", "4294967296", "99999999999999999999", "NaN",
                                   "1e30", "-1e30", "inf", "0.0000001", "2147483647"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TMutator::TMutator(uint32_t seed, std::vector<std::string> tokens) : rng_(seed), tokens_(std::move(tokens)) {}

// Both ends are included, so an index into n elements is Below(n - 1) and needs n above zero; the
// callers check for empty first. When hi is not above lo, nothing is drawn from the generator.
size_t TMutator::Below(size_t hi, size_t lo) {
  if (hi <= lo) return lo;
  return std::uniform_int_distribution<size_t>(lo, hi)(rng_);
}

void TMutator::FlipByte(std::string& s) {
  if (s.empty()) return;
  const size_t at = Below(s.size() - 1);
  // Half of the edits flip a single bit, the other half put any byte value in its place.
  if (Below(1) == 0)
    s[at] = static_cast<char>(s[at] ^ (1u << Below(7)));
  else
    s[at] = static_cast<char>(Below(255));
}

// The new length may be anything from 0 to the present size, so the text can end up empty or
// unchanged.
void TMutator::Truncate(std::string& s) { s.resize(Below(s.size())); }

void TMutator::RepeatSpan(std::string& s) {
  if (s.empty()) return;
  const size_t from = Below(s.size() - 1);
  const size_t len = Below(std::min<size_t>(s.size() - from, 64), 1);
  const std::string span = s.substr(from, len);
  std::string copies;
  for (size_t n = Below(8, 1); n > 0; --n) copies += span;
  // The copies go in before the original span: "abcd" with span "bc" and two copies becomes
  // "abcbcbcd".
  s.insert(from, copies);
}

void TMutator::DeleteSpan(std::string& s) {
  if (s.empty()) return;
  const size_t from = Below(s.size() - 1);
  s.erase(from, Below(std::min<size_t>(s.size() - from, 64), 1));
}

void TMutator::InsertToken(std::string& s) {
  // Without tokens the edit falls back to a byte change; on an empty text that does nothing.
  if (tokens_.empty()) return FlipByte(s);
  const std::string& t = tokens_[Below(tokens_.size() - 1)];
  s.insert(Below(s.size()), t);
}

void TMutator::ChangeNumber(std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if (IsDigit(s[i]) && (i == 0 || !IsDigit(s[i - 1]))) starts.push_back(i);
  if (starts.empty()) return InsertToken(s);
  const size_t at = starts[Below(starts.size() - 1)];
  // The end runs over digits and points, but a start is any digit without a digit before it. In
  // "12.5" the starts are 0 and 3: the first replaces the whole number, the second only the "5". A
  // minus sign in front stays, so "-3" can become "--1".
  size_t end = at;
  while (end < s.size() && (IsDigit(s[end]) || s[end] == '.')) ++end;
  s.replace(at, end - at, EdgeNumbers[Below(std::size(EdgeNumbers) - 1)]);
}

std::string TMutator::Mutate(const std::string& input) {
  std::string s = input;
  for (size_t edits = Below(4, 1); edits > 0; --edits) {
    // Ten equal draws: byte changes, repeats, tokens and numbers get two each, cutting short and
    // deleting one each, since default takes both 8 and 9.
    switch (Below(9)) {
      case 0:
      case 1:
        FlipByte(s);
        break;
      case 2:
        Truncate(s);
        break;
      case 3:
      case 4:
        RepeatSpan(s);
        break;
      case 5:
        DeleteSpan(s);
        break;
      case 6:
      case 7:
        InsertToken(s);
        break;
      default:
        ChangeNumber(s);
        break;
    }
  }
  return s;
}

std::vector<std::string> ReadCorpus(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  // The order of a directory listing is unspecified. Sorting ties each case number to the same
  // file on every run.
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out.push_back(text.str());
  }
  return out;
}

namespace {

// Stops the test program when one case runs too long: a hang would
// otherwise only end at CTest's time-out, without saying which input.
class TCaseWatch {
 public:
  explicit TCaseWatch(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
  ~TCaseWatch() {
    {
      std::lock_guard<std::mutex> l(m_);
      done_ = true;
    }
    cv_.notify_all();
    // The thread uses the members, so it must have ended before they are destroyed.
    thread_.join();
  }
  void Start(int number, const std::string& input) {
    std::lock_guard<std::mutex> l(m_);
    number_ = number;
    // Only the first 200 bytes are kept for the message, which also keeps the copying under the
    // lock short.
    head_ = input.substr(0, 200);
    started_ = std::chrono::steady_clock::now();
    running_ = true;
  }
  void Stop() {
    std::lock_guard<std::mutex> l(m_);
    running_ = false;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> l(m_);
    while (!done_) {
      // The wait gives up the mutex, so Start and Stop can get in. An overrun is noticed at the
      // next wake-up, up to about 100 ms after the limit.
      cv_.wait_for(l, std::chrono::milliseconds(100));
      if (running_ && std::chrono::steady_clock::now() - started_ > limit_) {
        std::fprintf(stderr, "mutation case %d ran past its limit; its input begins:\n%s\n", number_,
                     head_.c_str());
        // A body that hangs cannot be interrupted from here, so the whole program ends.
        std::abort();
      }
    }
  }
  std::chrono::milliseconds limit_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool running_ = false;
  int number_ = 0;
  std::string head_;
  std::chrono::steady_clock::time_point started_;
  // Declared last because members are initialised in this order: Watch begins at once and needs
  // the mutex, the condition and the flags ready.
  std::thread thread_;
};

}  // namespace

void ForEachMutation(const std::vector<std::string>& corpus, int count, uint32_t seed,
                     const std::vector<std::string>& tokens,
                     const std::function<void(const std::string& input, int caseNo)>& body,
                     std::chrono::milliseconds caseLimit) {
  if (corpus.empty()) return;
  TMutator m(seed, tokens);
  TCaseWatch watch(caseLimit);
  for (int i = 0; i < count; ++i) {
    // count is the total over the whole corpus: with three inputs, case 7 uses input 1. One
    // mutator serves all cases, so repeating case 7 needs the seven mutations before it, with the
    // same corpus, tokens and seed.
    const std::string input = m.Mutate(corpus[static_cast<size_t>(i) % corpus.size()]);
    watch.Start(i, input);
    body(input, i);
    watch.Stop();
  }
}

void WithinLimit(const std::string& input, const std::function<void()>& body, std::chrono::milliseconds caseLimit) {
  TCaseWatch watch(caseLimit);
  // A lone input is reported as case 0.
  watch.Start(0, input);
  body();
  watch.Stop();
}

}  // namespace qntest
