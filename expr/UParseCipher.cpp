// Not built yet: every function of this part says so when called.

#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"

void TEVAL::CallCipherFunction(int fn, const TParamArray&, std::string&) {
  throw Exception("The function " + LowerCase(engine_functions::kTable[fn].name) +
                  " is not available in this version of the engine");
}
