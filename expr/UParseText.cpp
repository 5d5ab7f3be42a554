// Not built yet: every function of this part says so when called.

#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"

void TEVAL::CallTextFunction(int fn, const TParamArray& FParam, std::string& Result) {
  if (fn == fnIIF) {
    Result = FParam[1] == "0" ? FParam[3] : FParam[2];
    return;
  }
  throw Exception("The function " + LowerCase(engine_functions::kTable[fn].name) +
                  " is not available in this version of the engine");
}
