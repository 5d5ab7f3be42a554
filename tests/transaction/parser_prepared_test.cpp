// The application parser's prepared runs: the engine's functions that a
// prepared call runs straight from its preparation give what the plain
// evaluation gives, and the parser's own GetLength (it counts bytes) wins
// over the engine's (it counts characters).

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "tests/expr/prepared_as_plain.h"
#include "transaction/UGelmarEVAL.h"

namespace {

using exprtest::PlainCase;

TEST(ParserPrepared, GivesWhatAPlainEvaluationGivesWithTheParsersOwnFunctions) {
  TGeneralFunctions ctx;
  ctx.IsService = true;
  TGelmarEVAL e(nullptr, &ctx);
  const PlainCase cases[] = {
      {"3", "GetLength({\xC3\xA9t\xC3\xA9})", "5"},
      {"3", "GetLength({})+n", "3"},
      {"12345", "GetLength(n)*2", "10"},
      {"3", "abs(n-10)/2", "3.5"},
      {"3", "abs(n-3.5)*2", "1"},
      {"2", "iif(n>1, {}, 5)+{x}", "x"},
      {"0", "iif(n, abs(n-4), GetLength({abc}))", "3"},
  };
  for (const PlainCase& c : cases) exprtest::ExpectPreparedAsPlain(e, c);
}

}  // namespace
