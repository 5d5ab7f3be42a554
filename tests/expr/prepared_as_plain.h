#pragma once
// A prepared run checked against the plain evaluation of the same text.

#include <gtest/gtest.h>

#include "expr/UParse.h"

namespace exprtest {

// An expression of the number n: its value plainly evaluated, then the same
// value and type from two prepared runs.
struct PlainCase {
  const char* n;
  const char* expr;
  const char* value;
};

inline void ExpectPreparedAsPlain(TEVAL& e, const PlainCase& c) {
  const int v = e.RegisterVar("n", 'n', c.n);
  const int h = e.Prepare(c.expr);
  ASSERT_TRUE(e.Evaluate(c.expr)) << c.expr << ": " << e.ErrorMsg;
  EXPECT_EQ(e.Value, c.value) << c.expr;
  const char type = e.ExpressionType;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(e.EvalPrepared(h)) << c.expr;
    EXPECT_EQ(e.Value, c.value) << c.expr << ", run " << run + 1;
    EXPECT_EQ(e.ExpressionType, type) << c.expr;
    e.SetVarValue(v, 'n', c.n);
  }
}

}  // namespace exprtest
