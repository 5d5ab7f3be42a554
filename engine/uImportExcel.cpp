// The reader of Excel sheets: the workbook opened, then the rows of one
// open sheet dataset, one transaction per group value or per row.

#include "core/uGeneralFunctions.h"
#include "engine/uDbCall.h"
#include "engine/uImport.h"
#include "platform/excel/Excel.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/SqlDataSet.h"

namespace {

// The sheet column an entry reads: with the map taken from the sheet itself
// the target is the column's name (its source is only its position).
std::string SheetColumn(bool MapInFile, const std::string& target, const std::string& source) {
  return MapInFile ? target : source;
}

}  // namespace

// The detail of an EExcelError goes to the error log and the caller gets a plain message; other
// exceptions pass through unchanged.
std::unique_ptr<TExcelWorkbook> TImport::ConnectToExcel(const std::string& Filename) {
  try {
    return std::make_unique<TExcelWorkbook>(Filename);
  } catch (const EExcelError& e) {
    LogError("ConnectToExcel", e.Message());
    throw Exception("Unable to connect to Excel, make sure given file is an valid Excel file");
  }
}

// The function keeps a reference to the dataset and reads the row it stands on, so ds must outlive
// it. Variables are numbered by the column's index in the dataset, not by the source text of the
// map.
TImport::TEntryValue TImport::SheetEntryValue(TSqlDataSet& ds) {
  return [this, &ds](const TMapEntry& e, std::string& var) {
    const TSqlField f = ds.FieldByName(SheetColumn(MapInFile, e.Target, e.Source));
    var = "col_" + IntToStr(f.Index());
    return f.AsString();
  };
}

// Finds the first entry whose whole target matches in any letter case and reads its sheet column
// from the current row. No matching entry gives empty text.
std::string TImport::GetExcelValue(const std::string& FieldName, TSqlDataSet& ds) {
  const std::string wanted = LowerCase(FieldName);
  for (int i = 0; i < CSFList.Count(); ++i) {
    const std::string& entry = CSFList[i];
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string target = Trim(entry.substr(0, eq));
    if (LowerCase(target) != wanted) continue;
    return ds.FieldByName(SheetColumn(MapInFile, target, Trim(entry.substr(eq + 1)))).AsString();
  }
  return "";
}

// The two unnamed parameters are unused because the rows come from a dataset that is already open.
// Each transaction is completed with true, which means validation only. Here curLine counts rows,
// while ReadFromExcel counts transactions with it.
void TImport::ValidateExcel(const std::string&, const std::string& transname, const std::string& GroupField,
                            const std::string& primaryfield, const std::string&, TSqlDataSet& adoqry) {
  ResetCounters();
  Trace("Validating data");
  fTransType = transname;
  CreateDbCall();
  try {
    StartReport();
    pField = primaryfield;
    FileType = "excel";
    const bool noGroup = GroupField.empty();
    bool first = true;
    std::string prev;
    int groupRow = 1;
    const TEntryValue value = SheetEntryValue(adoqry);
    // With a header line the dataset already took the first row as its
    // field names: every row it gives is data.
    for (adoqry.First(); !adoqry.Eof(); adoqry.Next()) {
      if (pb) pb();
      ++curLine;
      const std::string group = GetExcelValue(GroupField, adoqry);
      grpField = group;
      if (!primaryfield.empty()) GetExcelValue(primaryfield, adoqry);
      NextGroupLine(group, first, prev, groupRow);
      ApplyEntries(groupRow, noGroup, remoteUse, value);
      if (noGroup) Complete(true);
      ++groupRow;
    }
    if (!noGroup && !first) CompleteLastGroup();
    FinishValidationReport();
  } catch (...) {
    Rep.Close();
    throw;
  }
  Rep.Close();
}

// Goes through the same dataset twice: validation leaves it at its end, and the import returns to
// the first row. Neighbouring rows with the same group value form one transaction; without a group
// field each row is one.
void TImport::ReadFromExcel(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                            const std::string& primaryfield, const std::string& hline, TSqlDataSet& adoqry) {
  if (!fromWYR) {
    ValidateExcel(Filename, transname, GroupField, primaryfield, hline, adoqry);
    if (!GoOnAfterValidation()) return;
  }
  ResetCounters();
  curind = 0;
  nowstrID.clear();
  Trace("Importing");
  fTransType = transname;
  CreateDbCall();
  try {
    StartReport();
    pField = primaryfield;
    FileType = "excel";
    LogImportStart(transname, PrimaryId, nullptr);
    const bool noGroup = GroupField.empty();
    bool first = true;
    std::string prev;
    int groupRow = 1;
    const TEntryValue value = SheetEntryValue(adoqry);
    for (adoqry.First(); !adoqry.Eof(); adoqry.Next()) {
      if (pb) pb();
      const std::string group = GetExcelValue(GroupField, adoqry);
      if (!primaryfield.empty()) GetExcelValue(primaryfield, adoqry);
      if (first) {
        prev = group;
        first = false;
      } else if (group != prev) {
        // Counted when a transaction ends, not when a row is read: rows with the groups A, A, B
        // give 2, one here and one after the loop. The finished group is saved before this row's
        // entries are applied, so they cannot mix.
        ++curLine;
        Complete(false);
        prev = group;
        groupRow = 1;
      }
      ApplyEntries(groupRow, noGroup, remoteUse, value);
      if (noGroup) {
        ++curLine;
        Complete(false);
      }
      ++groupRow;
    }
    // For a sheet without rows first is still true, and then there is no last group to save.
    if (!noGroup && !first) {
      ++curLine;
      CompleteLastGroup(false);
    }
    UpdateImportDetails();
    FinishReport({"No of Transactions from File : " + IntToStr(curLine),
                  "No of Transactions imported : " + IntToStr(sucLine),
                  "No of Transactions Updated : " + IntToStr(updLine),
                  "No of Transactions not imported : " + IntToStr(errLine)});
  } catch (...) {
    Rep.Close();
    throw;
  }
  Rep.Close();
}
