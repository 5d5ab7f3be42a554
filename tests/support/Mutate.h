#pragma once
// Seeded mutation of small valid inputs, for the tests that feed the readers
// of outside input (markup, templates, definitions, packages) thousands of
// damaged copies and require a result or a clear error from each: never a
// crash, a hang or a sanitizer report.
//
// A run is reproducible from its seed: the case number a failure reports
// gives the same input again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace qntest {

class TMutator {
 public:
  // tokens: texts the reader gives a meaning to ("{/NEWPAGE}", "<td>",
  // "NaN"), inserted or swapped in beside the blind edits.
  explicit TMutator(uint32_t seed, std::vector<std::string> tokens = {});

  // A copy of input with one to four edits: bytes flipped or replaced, the
  // text cut short, a span repeated or deleted, a token put in, a number
  // changed to an edge value (0, -1, huge, "NaN", "1e30").
  std::string Mutate(const std::string& input);

  // The single edits, for readers that need their own mix.
  void FlipByte(std::string& s);
  void Truncate(std::string& s);
  void RepeatSpan(std::string& s);
  void DeleteSpan(std::string& s);
  void InsertToken(std::string& s);
  void ChangeNumber(std::string& s);

  // A number in [lo, hi].
  size_t Below(size_t hi, size_t lo = 0);
  std::mt19937& Rng() { return rng_; }

 private:
  std::mt19937 rng_;
  std::vector<std::string> tokens_;
};

// The files of a corpus folder (beside the test, under the source tree's
// "tests/"), read whole, in name order.
std::vector<std::string> ReadCorpus(const std::filesystem::path& folder);

// Feeds count mutations of each corpus input to body. A case that runs past
// caseLimit is a hang: the run stops with the case number and the start of
// its input. body decides what a clear error is (it catches the system's
// Exception and fails on anything else).
void ForEachMutation(const std::vector<std::string>& corpus, int count, uint32_t seed,
                     const std::vector<std::string>& tokens,
                     const std::function<void(const std::string& input, int caseNo)>& body,
                     std::chrono::milliseconds caseLimit = std::chrono::seconds(10));

// Runs one kept input under the same watch: a hang stops the program with
// the start of that input instead of running to CTest's time-out.
void WithinLimit(const std::string& input, const std::function<void()>& body,
                 std::chrono::milliseconds caseLimit = std::chrono::seconds(10));

// How run ended as a reader's test judges it: "" for a result or the
// system's own Exception (a clear error); otherwise the type and text of
// what else it threw, which is a fault of the reader.
template <class F>
std::string ForeignFault(F&& run) {
  try {
    run();
  } catch (const Exception&) {
  } catch (const std::exception& e) {
    return std::string(typeid(e).name()) + ": " + e.what();
  }
  return "";
}

}  // namespace qntest
