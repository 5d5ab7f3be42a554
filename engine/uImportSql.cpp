// Posting the rows of an SQL result or of an iview result into a structure.
//
// Both readers share the grouping loop and the entry step of the delimited
// text reader. An SQL post made for a saved transaction marks each target
// with the source's record id and a map name, and first deletes the targets
// whose source row has gone. A failure that ends a post (the source cannot
// be read, a map source is missing, the clean-up of gone rows fails) reaches
// the caller after its error-log line; a refused transaction stays a failed
// row of the result file.

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "engine/uDbCall.h"
#include "engine/uImport.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/SqlDataSet.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

// The structure name becomes part of the result file's name.
void RequirePlainName(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
    throw Exception("The structure name " + name + " cannot name a result file");
}

// Values are compared as numbers only for numeric fields, so 10 and 10.0 match there but differ as
// text. When either side is no number, the text comparison decides.
bool SameValue(const std::string& a, const std::string& b, bool numeric) {
  if (SameText(a, b)) return true;
  double x = 0, y = 0;
  return numeric && TryStrToFloat(a, x) && TryStrToFloat(b, y) && x == y;
}

}  // namespace

// MainValidate may still point at this query, so its pointer is cleared before the query is freed.
// Without a source the call does nothing.
void TImport::DropSource() {
  if (!TempXDS) return;
  if (MainValidate && MainValidate->XQuery == TempXDS.get()) MainValidate->XQuery = nullptr;
  TempXDS->close();
  TempXDS.reset();
}

// ---- the result file ----------------------------------------------------------------------

void TImport::OpenPostReport(const std::string& transname, bool SchedulerLog) {
  // The scheduler log is appended to and gathers the output of many posts; the result file named
  // after a structure is written anew each time.
  const std::string start = gf().StartPath;
  if (SchedulerLog) {
    ForceDirectories(start + "VykLog");
    ReportFile = start + "VykLog/autolog.txt";
    Rep.Append(ReportFile);
    return;
  }
  RequirePlainName(transname);
  if (!start.empty()) ForceDirectories(start);
  ReportFile = DataFilePath(gf(), start + transname + "post.txt");
  Rep.Rewrite(ReportFile);
}


// ---- one transaction ---------------------------------------------------------------------

void TImport::CompletePost(bool MarkMap, bool StepBetween) {
  // Completes one transaction. The lookup and the source marks come before Save because they
  // change what is saved: a record found by pField is loaded under the submitted values, and the
  // marks tie the target to its source.
  BeforeSave();
  FoundExisting = false;
  if (!pField.empty()) FindExistingRecord();
  if (StepBetween && pb) pb();
  if (AsUserDefinedTask && PrimaryId > 0) {
    TStoreData& sd = *DbCall->StoreData;
    // With MarkMap both marks are set or, without a map name, neither. RemoveDeletedRows selects
    // its targets by both.
    if (!MarkMap) {
      sd.SourceId = PrimaryId;
    } else if (!SQLName.empty()) {
      sd.SourceId = PrimaryId;
      sd.MapName = SQLName;
    }
  }
  Save();
  FoundExisting = false;
  // A refusal already counted must not become the message of a later
  // failure that ends the post.
  DbCall->ErrorStr.clear();
}

// Closes down a failed post: the error is logged, the report closed and the source dropped. For a
// user-defined task a text in ErrorStr takes the place of the given message, and the callers raise
// a new exception only when the text differs.
std::string TImport::EndPost(const std::string& Method, const std::string& Message) {
  LogError(Method, Message);
  Rep.Close();
  DropSource();
  if (AsUserDefinedTask && DbCall && !DbCall->ErrorStr.empty()) return DbCall->ErrorStr;
  return Message;
}

// Both readers call this once per row, with Walk carrying the group state from call to call. A
// change of group value completes the transaction collected so far before this row's entries are
// applied; without a group field each row is completed at once. PostLastGroup must follow the last
// row.
void TImport::PostRow(TPostWalk& Walk, int RowNo, bool NoGroup, const std::function<std::string()>& Group,
                      const TEntryValue& value) {
  ++curLine;
  if (pb) pb();
  Trace("Reading row - " + IntToStr(RowNo));
  Trace("Reading GroupField - ");
  std::string group;
  if (!NoGroup) {
    group = Group();
    Trace("Groupfield = " + group);
  }
  if (Walk.first) {
    Walk.prev = group;
    Walk.first = false;
  } else if (group != Walk.prev) {
    CompletePost(false, false);
    Walk.prev = group;
    Walk.groupRow = 1;
  }
  ApplyEntries(Walk.groupRow, NoGroup, remoteUse, value);
  if (NoGroup) CompletePost(true, false);
  ++Walk.groupRow;
}

// Completes the group still waiting after the last row. There is none when no row came or when
// each row was completed on its own.
void TImport::PostLastGroup(const TPostWalk& Walk, bool NoGroup) {
  if (NoGroup || Walk.first) return;
  if (pb) pb();
  CompletePost(true, true);
  if (pb) pb();
}

// ---- targets whose source row has gone -----------------------------------------------------

void TImport::RemoveDeletedRows() {
  // Deletes each target of this source and map name whose pField value no longer appears in the
  // result, so an empty result deletes all of them. The query must already be open. If pField is
  // no field of the structure, nothing is done.
  pFld f = DbCall->Struct->GetField(pField);
  if (!f) return;
  const std::string name = f->FieldName;
  const std::string table = f->Tablename;
  const bool numeric = !f->DataType.empty() && (f->DataType[0] == 'n' || f->DataType[0] == 'N');
  TStoreData& sd = *DbCall->StoreData;
  // SetRecid moves the store to each target in turn; this id is put back at the end, also after a
  // failure.
  const int64_t keep = sd.LastSavedRecordId;
  TDBManager& dbm = *zyv->dbm;
  const std::string& conn = gf().connectionname;
  std::unique_ptr<TXDS> q;
  try {
    RequireIdentifier(table, "table");
    RequireIdentifier(name, "column");
    if (!TempXDS || !TempXDS->CDS || !TempXDS->CDS->Active()) throw Exception("The SQL result of the post is not open");
    TClientDataSet& result = *TempXDS->CDS;
    const int col = result.FindField(name);
    if (col < 0) throw ESqlError("Field '" + name + "' not found");

    q = dbm.GetXDS(nullptr);
    q->Setbuffered(true);
    q->SetStatement("select " + table + "id as tid," + name + " as pval from " + sd.CompanyName() + table +
                    " where sourceid = :sid and mapname = :mname");
    q->AssignParam(0, IntToStr(PrimaryId), "n");
    q->AssignParam(1, SQLName, "c");
    q->open();
    std::vector<std::pair<int64_t, std::string>> targets;
    for (; !q->eof(); q->next())
      targets.emplace_back(StrToInt64(q->fieldbyname("tid")->AsString()), q->fieldbyname("pval")->AsString());
    q->close();

    for (const auto& [tid, pval] : targets) {
      bool found = false;
      // Each target is searched for from the first row again, so the result must be able to go
      // back. With 1 and 3 in the result, a numeric target of 3.0 stays and one of 2 is deleted.
      for (result.First(); !result.Eof() && !found; result.Next())
        found = SameValue(result.FieldText(col), pval, numeric);
      if (found) continue;
      sd.SetRecid(tid);
      // A target is deleted whole or not at all: outside the caller's
      // transaction each deletion runs in one of its own.
      const bool own = !dbm.InTransaction();
      if (own) dbm.StartTransaction(conn);
      try {
        DbCall->DeleteData(tid);
        if (own) dbm.Commit(conn);
      } catch (...) {
        // Only a transaction begun here is rolled back; one of the caller's is left to the caller,
        // who gets the exception. Targets committed before the failure stay deleted.
        if (own) dbm.RollBack(conn);
        throw;
      }
      // The deletion loaded the target into the store.
      DbCall->Clear();
    }
    sd.SetRecid(keep);
  } catch (const std::exception& e) {
    LogError("RemoveDeletedRows", e.what());
    if (q) q->close();
    DbCall->Clear();
    sd.SetRecid(keep);
    throw;
  }
}

// ---- SQL results ----------------------------------------------------------------------------

void TImport::ReadFromSqlResult(const std::string& sqltext, const std::string& transname,
                                const std::string& GroupField, const std::string& primaryfield,
                                const std::string& /*hline*/) {
  // Opens the query, removes the targets whose source row has gone, then posts the rows one by
  // one. The clean-up needs the open result, and it runs before the posting so that it judges only
  // targets that existed before this post.
  Trace("Importing");
  taskname = "sqlpost";
  fTransType = transname;
  CreateDbCall();
  try {
    OpenPostReport(transname, isScheduled);
    if (isScheduled) {
      WriteReport("");
      WriteReport("");
      WriteReport(DateTimeToStr(Now()));
      WriteReport("Executing the action " + schActName + " from scheduler");
      WriteReport(std::string(56, '='));
    }
    pField = primaryfield;
    FileType = "excel";
    DropSource();
    TempXDS = zyv->dbm->GetXDS(nullptr);
    TempXDS->Setbuffered(true);
    TempXDS->SetStatement(sqltext);
    if (AsUserDefinedTask && MainValidate) {
      MainValidate->DynamicSQL = sqltext;
      MainValidate->QueryOpen(TempXDS.get(), 1);
      if (PrimaryId > 0 && !SQLName.empty()) RemoveDeletedRows();
      const TStoreData* source = MainValidate->StoreData();
      // A deleted source has nothing to post. The test follows the clean-up, so targets with no
      // row left are still removed.
      if (source && source->Deleted) {
        Rep.Close();
        DropSource();
        return;
      }
    } else {
      TempXDS->open();
    }
    LogImportStart(transname, PrimaryId, TempXDS.get());

    const TSqlQuery* rows = TempXDS->Fields();
    // The clean-up may have left the result at its end, so the test asks whether there are rows at
    // all, and the call of first below goes back to the start.
    const bool hasRows = rows && rows->Active() && !rows->IsEmpty();
    if (hasRows) {
      if (AsUserDefinedTask) {
        // For a user-defined task the map is rebuilt from the result: each column is posted to the
        // field of the same name, whatever CSFList held before.
        CSFList.Clear();
        for (int c = 0; c < rows->FieldCount(); ++c) CSFList.Add(rows->FieldDef(c).Name + "=" + rows->FieldDef(c).Name);
        WriteReport("");
        WriteReport("Executing from SQLPost.");
        WriteReport(std::string(25, '='));
      }
      TempXDS->first();
    } else {
      Trace("SQL defined in SQLPost function not fetched any record for posting");
    }

    const bool noGroup = GroupField.empty();
    TPostWalk walk;
    // The variable takes the name of the result column, so expressions use column names here and
    // not col_ numbers.
    const TEntryValue value = [this](const TMapEntry& e, std::string& var) {
      var = e.Source;
      return TempXDS->fieldbyname(e.Source)->AsString();
    };
    const auto group = [&] { return TempXDS->fieldbyname(GroupField)->AsString(); };
    for (; hasRows && !TempXDS->eof(); TempXDS->next()) PostRow(walk, rows->RecNo(), noGroup, group, value);
    PostLastGroup(walk, noGroup);
    DropSource();

    UpdateImportDetails();
    FinishReport({"No of Records from SQL Result : " + IntToStr(curLine), "No of Records imported : " + IntToStr(sucLine),
                  "No of Records Updated : " + IntToStr(updLine), "No of Records not imported : " + IntToStr(errLine)},
                 isScheduled);
  } catch (const std::exception& e) {
    const std::string msg = EndPost("ReadFromSqlResult", e.what());
    // A plain rethrow keeps the type of the original exception.
    if (msg == e.what()) throw;
    throw Exception(msg);
  }
}

// ---- iview rows -----------------------------------------------------------------------------

void TImport::ReadFromIviewRows(const std::string& transname, const std::string& groupfield,
                                const std::string& primaryfield, const std::string& mapstring) {
  // Builds the map from mapstring or, without one, from the column names, then asks GetIViewRow
  // for one row after another. Entries are added to what CSFList already holds.
  try {
    Trace("Importing");
    fTransType = transname;
    CreateDbCall();
    OpenPostReport(transname, false);
    pField = primaryfield;
    FileType = "excel";

    if (!mapstring.empty()) {
      const std::string m = mapstring + ",";
      for (int i = 1;; ++i) {
        const std::string part = gf().GetNthString(m, i);
        // The first empty part ends the list, so entries behind an empty one are not taken.
        if (part.empty()) break;
        CSFList.Add(part);
      }
    } else if (GetColNames) {
      const std::string names = GetColNames();
      for (int i = 1;; ++i) {
        const std::string n = gf().GetNthString(names, i);
        if (n.empty()) break;
        CSFList.Add(n + "=" + n);
      }
    }
    if (CSFList.Count() == 0) throw Exception("Source/Target mapping not defined");
    if (!GetIViewRow) throw Exception("The rows of the iview are not available");

    TStringList names, values;
    // The two lists run in parallel. A row may give fewer values than names, and the missing ones
    // count as empty; an unknown name raises.
    auto valueOf = [&](const std::string& source) {
      const int k = names.IndexOf(source);
      if (k < 0) throw Exception("'" + source + "' not found in structure");
      return k < values.Count() ? values[k] : std::string();
    };
    const TEntryValue value = [&](const TMapEntry& e, std::string& var) {
      var = e.Source;
      return valueOf(e.Source);
    };
    const bool noGroup = groupfield.empty();
    TPostWalk walk;
    const auto group = [&] { return valueOf(groupfield); };
    int rowNo = 1;
    GetIViewRow(rowNo, names, values);
    while (names.Count() > 0) {
      PostRow(walk, rowNo, noGroup, group, value);
      // A row without names marks the end. Both lists are emptied before each call, so a callback
      // that leaves them untouched ends the loop instead of repeating the last row.
      names.Clear();
      values.Clear();
      GetIViewRow(++rowNo, names, values);
    }
    PostLastGroup(walk, noGroup);

    FinishReport({"No of Records from IView : " + IntToStr(curLine), "No of Records imported : " + IntToStr(sucLine),
                  "No of Records Updated : " + IntToStr(updLine), "No of Records not imported : " + IntToStr(errLine)},
                 isScheduled, {"", "Executing PostFromIView.", std::string(24, '=')});
  } catch (const std::exception& e) {
    if (!gf().IsService && ShowMessage) ShowMessage(e.what());
    const std::string msg = EndPost("ReadFromIviewRows", e.what());
    if (msg == e.what()) throw;
    throw Exception(msg);
  }
}
