#include "platform/sql/mariadb/session.h"

namespace qnmariadb {

namespace {

// The name goes into the statement text: letters, digits, "_", "$" and the
// "." of a schema-qualified name only.
void CheckProcedureName(const std::string& name) {
  bool ok = !name.empty() && name.front() != '.' && name.back() != '.';
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '$' || c == '.'))
      ok = false;
  if (!ok)
    throw ESqlError("Invalid stored procedure name \"" + name + "\"",
                    TSqlErrorKind::InvalidStatement);
}

}  // namespace

// Outputs travel through session variables: CALL p(?, @qn_out1, @qn_out2),
// then one SELECT of the variables.
void TMariaDBConnection::CallProcedure(const std::string& name, std::vector<TSqlParam>& params) {
  CheckProcedureName(name);
  Handle();
  std::string call = "CALL " + name + "(";
  std::vector<TSqlParam> inputs;
  std::vector<size_t> outputs;
  std::string select = "SELECT ";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) call += ", ";
    const TSqlParam& p = params[i];
    if (p.Direction == TParamDirection::Input) {
      call += "?";
      inputs.push_back(p);
      continue;
    }
    const std::string var = "@qn_out" + std::to_string(outputs.size() + 1);
    // An OUT parameter starts null inside the procedure whatever the
    // variable holds; an INOUT one starts with the variable's value.
    if (p.Direction == TParamDirection::InputOutput) Execute("SET " + var + " = ?", {p});
    call += var;
    if (!outputs.empty()) select += ", ";
    select += var;
    outputs.push_back(i);
  }
  call += ")";
  Execute(call, inputs);
  if (outputs.empty()) return;
  auto res = Execute(select, {});
  if (!res || res->RowCount() != 1 || res->ColumnCount() != static_cast<int>(outputs.size()))
    throw ESqlError("The output values of stored procedure \"" + name + "\" could not be read");
  for (size_t k = 0; k < outputs.size(); ++k) {
    TSqlValue& v = params[outputs[k]].Value;
    const int col = static_cast<int>(k);
    v = res->IsNull(0, col) ? TSqlValue::Null() : TSqlValue::Of(std::string(res->Value(0, col)));
  }
}

}  // namespace qnmariadb
