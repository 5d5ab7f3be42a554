#pragma once
// One direct call of an engine function, as the evaluator makes it: the
// arguments numbered from 1, missing ones empty.

#include <string>
#include <vector>

#include "expr/UParse.h"

namespace exprtest {

inline std::string CallEngineFunction(TEVAL& e, const std::string& fn,
                                      const std::vector<std::string>& args) {
  TParamArray p;
  for (size_t i = 0; i < args.size(); ++i) p[static_cast<int>(i) + 1] = args[i];
  std::string result;
  e.CallFunction(fn, p, static_cast<int32_t>(args.size()), result);
  return result;
}

}  // namespace exprtest
