/*
 * Tests a name against a wildcard mask in two steps: Compile turns the mask into tokens or raises
 * for a malformed one, then Match walks the tokens and the name side by side. Mask and name both
 * pass through CodePoints first, so a multi-byte character counts as one for "?" and for sets. No
 * compiled mask is kept, so each call to MatchesMask compiles again.
 */
#include "platform/rtl/Masks.h"

#include <utility>
#include <vector>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Bytes of a malformed sequence stand for themselves, one each.
std::vector<char32_t> CodePoints(const std::string& s) {
  std::vector<char32_t> out;
  size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    NextUtf8(s, i, cp);
    out.push_back(cp);
  }
  return out;
}

char32_t Fold(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

struct Token {
  enum Kind { Literal, AnyChar, AnyRun, Set } kind;
  char32_t ch = 0;
  bool negate = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // folded bounds

  // "*" lands in the default branch and gives false; Match has to deal with it before asking here.
  bool Matches(char32_t c) const {
    c = Fold(c);
    switch (kind) {
      case Literal:
        return Fold(ch) == c;
      case AnyChar:
        return true;
      case Set: {
        bool in = false;
        for (const auto& r : ranges) {
          if (c >= r.first && c <= r.second) in = true;
        }
        return in != negate;
      }
      default:
        return false;
    }
  }
};

[[noreturn]] void Invalid(const std::string& mask, size_t index) {
  throw EMaskException("'" + mask + "' is an invalid mask at (" + std::to_string(index + 1) + ")");
}

std::vector<Token> Compile(const std::string& mask) {
  const std::vector<char32_t> m = CodePoints(mask);
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < m.size()) {
    Token t{Token::Literal, 0, false, {}};
    if (m[i] == '*') {
      t.kind = Token::AnyRun;
      ++i;
    } else if (m[i] == '?') {
      t.kind = Token::AnyChar;
      ++i;
    } else if (m[i] == '[') {
      t.kind = Token::Set;
      ++i;
      // "!" negates only right after "["; in "[a!]" it is an ordinary member of the set.
      if (i < m.size() && m[i] == '!') {
        t.negate = true;
        ++i;
      }
      if (i < m.size() && m[i] == ']') Invalid(mask, i);
      while (i < m.size() && m[i] != ']') {
        const char32_t lo = m[i++];
        char32_t hi = lo;
        // "-" makes a range only after a character, so "[-a]" holds "-" and "a". For "[a-]" the
        // index here is 3, reported as position 4.
        if (i < m.size() && m[i] == '-') {
          ++i;
          if (i >= m.size()) Invalid(mask, i);
          if (m[i] == ']') Invalid(mask, i);
          hi = m[i++];
        }
        // Both bounds are folded as Matches folds the character, so "[a-z]" is stored as A to Z.
        t.ranges.emplace_back(Fold(lo), Fold(hi));
      }
      if (i >= m.size()) Invalid(mask, i);
      ++i;  // the "]"
    } else {
      t.ch = m[i++];
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// Every token but "*" takes exactly one character, so one remembered "*"
// position is enough to backtrack.
bool Match(const std::vector<Token>& tokens, const std::vector<char32_t>& name) {
  size_t t = 0, n = 0;
  size_t starToken = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::AnyRun) {
      starToken = t++;
      starName = n;
    } else if (t < tokens.size() && tokens[t].Matches(name[n])) {
      ++t;
      ++n;
    } else if (starToken != std::string::npos) {
      // The last "*" takes one more character and matching restarts behind it. For "*ab" on "aab",
      // "b" fails at index 1, so the name is tried again from index 1 and fits.
      t = starToken + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::AnyRun) ++t;
  // Once the name is used up only "*" may remain, since it alone can stand for nothing.
  return t == tokens.size();
}

}  // namespace

bool MatchesMask(const std::string& fileName, const std::string& mask) {
  return Match(Compile(mask), CodePoints(fileName));
}
