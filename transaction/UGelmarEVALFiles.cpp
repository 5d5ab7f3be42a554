// Text files written from a template with placeholders in braces: once from
// the transaction in memory or the parser's variables, or once per row of a
// query. Lines end in CR LF; an existing file is replaced.

#include "transaction/UGelmarEVAL.h"

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

namespace {

// Turns a template into lines of UTF-8, fills the placeholders and writes the result in the 8-bit
// code page. ReadTemplate and WriteLines are the two ends of each path. Between them, DoFileWrite
// and WriteToFile use FillTemplate, which draws on the store or the variables, while BulkFileWrite
// uses FillFromRow on the rows of a query. BulkFileWrite catches its exceptions and reports
// through BulkFileOutput; the other two let them pass to the caller.
TStringList ReadTemplate(const std::string& path) {
  // A byte-order mark says UTF-8; without one the file is in the 8-bit code page.
  std::string text = ReadFileToString(path);
  // The mark itself is dropped in each case: erased for UTF-8, skipped by the offset 2 for UTF-16,
  // where FF FE means little-endian and FE FF big-endian. A text shorter than a mark does not
  // match it.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text.erase(0, 3);
  else if (text.compare(0, 2, "\xFF\xFE") == 0)
    text = Utf16ToUtf8(text, 2, false);
  else if (text.compare(0, 2, "\xFE\xFF") == 0)
    text = Utf16ToUtf8(text, 2, true);
  else
    text = Cp1252ToUtf8(text);
  TStringList lines;
  size_t start = 0;
  // A line break at the very end adds no empty line: "a\r\nb\r\n" gives two lines, while "a\n\nb"
  // gives three.
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.Add(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The whole text is built in memory and written once. The last line also gets its line end.
void WriteLines(const std::string& path, const TStringList& lines) {
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) out += lines[i] + "\r\n";
  WriteStringToFile(path, Utf8ToCp1252(out));
}

}  // namespace

// Fills every placeholder of every line. With the store, the k-th occurrence
// of a field takes row k; a line holding the first field of a grid frame is
// repeated once per row of that frame when repeatFrames is set.
void TGelmarEVAL::FillTemplate(const TStringList& tmpl, TStringList& output, bool repeatFrames) {
  // A copy is needed because repeated lines are inserted while the loop runs; the loop reads Count
  // anew for the same reason.
  TStringList lines = tmpl;
  TStringList used;
  std::string expanded;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = lines[i];
    size_t from = 0;
    for (;;) {
      const size_t open = line.find('{', from);
      if (open == std::string::npos) break;
      const size_t close = line.find('}', open + 1);
      // An opening brace without a closing one ends the search, and the rest of the line stays as
      // it is.
      if (close == std::string::npos) break;
      const std::string name = line.substr(open + 1, close - open - 1);
      // With a store, a name that is not one of its fields leaves this empty, so the placeholder
      // disappears from the line.
      std::string value;
      if (!fStoreData) {
        value = GetVarValue(name);
      } else if (pFld f = fStoreData->structdef ? fStoreData->structdef->GetField(name) : nullptr) {
        // The commas on both sides keep frame 2 from being found inside ",12,".
        const std::string mark = "," + IntToStr(f->FrameNo) + ",";
        if (repeatFrames && f->AsGrid && expanded.find(mark) == std::string::npos) {
          // rc - 1 copies of the line as filled so far go in before it; each
          // copy then takes the next rows, and the unfilled line comes last.
          const int rc = fStoreData->GetRowCount(f->FrameNo);
          // With three rows, two copies are inserted. The current pass fills the first with row 1,
          // the next pass fills the second with row 2, and the original line takes row 3.
          for (int c = 0; c < rc - 1; ++c) lines.Insert(i, line);
          expanded += mark;
        }
        // The name is added before counting, so its first occurrence gives k = 1.
        used.Add(name);
        int k = 0;
        for (int u = 0; u < used.Count(); ++u)
          if (used[u] == name) ++k;
        value = fStoreData->GetFieldValue(name, k);
      }
      line.replace(open, close - open + 1, value);
      // The search resumes behind the inserted value, so braces inside a value are not taken for
      // placeholders.
      from = open + value.size();
    }
    output.Add(line);
  }
}

// Repeats grid lines and sends the target through ServicePath in every case. WriteToFile repeats
// none and redirects the target only in a service.
void TGelmarEVAL::DoFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                              const std::string& Instructions) {
  (void)Instructions;
  const TStringList tmpl = ReadTemplate(DataFilePath(gf(), Formatfile));
  TStringList output;
  FillTemplate(tmpl, output, true);
  WriteLines(ServicePath(TargetFile), output);
}

void TGelmarEVAL::WriteToFile(const std::string& P1, const std::string& P2,
                              const std::string& P3) {
  (void)P3;
  std::string format = P1, target = P2;
  if (gf().IsService) {
    // In a service, any folder given with the format name is dropped.
    format = ExtractFileName(P1);
    gf().Trace("Format File Name : " + format);
  }
  const TStringList tmpl = ReadTemplate(DataFilePath(gf(), format));
  TStringList output;
  FillTemplate(tmpl, output, false);
  if (gf().IsService) {
    // The name is listed before the file is written, each one followed by a comma.
    FilesGeneratedByFunctions += ExtractFileName(target) + ",";
    target = ServicePath(target);
    gf().Trace("Target File Name : " + target);
  }
  WriteLines(target, output);
}

namespace {

// The first placeholder of the line, filled from the current row.
std::string FillFromRow(TClientDataSet& q, const std::string& line) {
  const size_t open = line.find('{'), close = line.find('}');
  if (open == std::string::npos || close == std::string::npos) return line;
  if (close < open) return line;
  const std::string name = line.substr(open + 1, close - open - 1);
  // Exceptions thrown here end the whole BulkFileWrite, not just the current row.
  if (name.empty()) throw Exception("Empty field name in the source file");
  const int col = q.FindField(name);
  if (col < 0) throw Exception("Field '" + name + "' not found");
  std::string r = line;
  r.replace(open, close - open + 1, q.FieldText(col));
  return r;
}

}  // namespace

void TGelmarEVAL::BulkFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                                const std::string& Sql) {
  // Cleared first, so that an early return does not leave the result of an earlier call.
  BulkFileOutput.clear();
  try {
    const std::string target = ServicePath(TargetFile);
    if (Formatfile.empty()) {
      gf().Trace("source file not found");
      return;
    }
    const std::string ext = ExtractFileExt(Formatfile);
    const TStringList tmpl = ReadTemplate(DataFilePath(gf(), Formatfile));
    gf().Trace("Reading parameters from the source file");
    if (!zyv || !zyv->dbm) throw Exception("No database connection");
    std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
    q->Name = "x";
    q->Setbuffered(true);
    q->SetStatement(Sql);
    for (int j = 0; j < q->CDS->Params().Count(); ++j) {
      const std::string pname = q->CDS->Params()[j].Name;
      // A parameter named like a field of the structure takes that field's value in row 1; any
      // other takes the parser variable of that name.
      pFld f = fStoreData && fStoreData->structdef ? fStoreData->structdef->GetField(pname) : nullptr;
      if (f) {
        q->AssignParam(j, fStoreData->GetFieldValue(pname, 1),
                       f->DataType.empty() ? "c" : f->DataType.substr(0, 1));
      } else {
        // LastVarType is read after the lookup, so the order of these two lines matters.
        const std::string v = GetVarValue(pname);
        q->AssignParam(j, v, LastVarType.empty() ? "c" : LastVarType);
      }
    }
    q->open();
    gf().Trace("Executing Sql:");
    gf().Trace(Sql);
    // The output takes the template's extension: "bill.csv" and target "out" give "out.csv". A
    // template without one gives ".txt".
    auto nameFor = [&](const std::string& t) { return t + (ext.empty() ? ".txt" : ext); };
    TClientDataSet& rows = *q->CDS;
    TStringList output;
    if (!target.empty()) {
      // The template is repeated for each row in one file: two rows and three template lines give
      // six lines. With no rows, an empty file is still written.
      for (rows.First(); !rows.Eof(); rows.Next())
        for (int i = 0; i < tmpl.Count(); ++i) output.Add(FillFromRow(rows, tmpl[i]));
      const std::string name = nameFor(target);
      WriteLines(name, output);
      gf().Trace("File saved in :" + name);
      BulkFileOutput = name;
    } else {
      gf().Trace("Writing file for each Row in Sql");
      const int fileCol = rows.FindField("filename");
      for (rows.First(); !rows.Eof(); rows.Next()) {
        output.Clear();
        for (int i = 0; i < tmpl.Count(); ++i) output.Add(FillFromRow(rows, tmpl[i]));
        std::string rowTarget = fileCol >= 0 ? rows.FieldText(fileCol) : std::string();
        if (!rowTarget.empty()) rowTarget = ServicePath(rowTarget);
        // A row without a file name is traced and skipped; the rows after it are still written.
        if (rowTarget.empty()) {
          gf().Trace("Target Filename not found :");
          continue;
        }
        const std::string name = nameFor(rowTarget);
        WriteLines(name, output);
        gf().Trace("File saved in :" + name);
        // Each file overwrites this, so after the loop it names the last one written.
        BulkFileOutput = name;
      }
    }
    q->close();
  } catch (const std::exception& e) {
    // The caller tells failure by the leading "error", which is joined to the message without a
    // space.
    BulkFileOutput = std::string("error") + e.what();
    if (zyv) gf().LogError("uGelmarEval", "BulkFileWrite", e.what());
    gf().Trace(std::string("Exception on file write :") + e.what());
  }
}
