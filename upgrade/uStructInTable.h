#pragma once
// Copies every stored structure definition into the relational definition
// tables (zyvflds, zyvdc, zyvpopdc, zyvmdmaps, zyvgenmaps, zyvgenmapdtl,
// zyvfillgrid, zyvfgdtl), so that its parts can be read with plain SQL. The
// stored definition stays the master: a structure's rows are deleted and
// written again in one transaction, so a structure that fails keeps the
// rows it had.
//
// Progress and failures go to "dataupd.txt" in the start folder, truncated
// when the converter is made. A failed item (a field, frame, pop frame,
// fill grid or map) is written there and in the error log and the walk goes
// on; saveallstruct then answers that the data generation failed.

#include <fstream>
#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TQnProvider;
class TStructDef;
class TXDS;
struct TPopgrid;

class TstructInTable {
 public:
  // Raises when "dataupd.txt" cannot be made.
  explicit TstructInTable(TQnProvider* Qnpro);
  TstructInTable(const TstructInTable&) = delete;
  TstructInTable& operator=(const TstructInTable&) = delete;
  ~TstructInTable();

  // "Data generated successfully", or "Error in data generation. Please
  // refer 'dataupd.txt' file." when a structure or an item failed.
  std::string saveallstruct();
  // One structure; its failure is written, not raised.
  void Structwise(const std::string& name);
  // The writers; they need the structure's model loaded (as Structwise does).
  void saveflds(const std::string& name);
  void saveDC(const std::string& name);
  void SavePopDc(const std::string& name, TPopgrid* popgrid);
  void saveFillgrid(const std::string& name);
  void saveMDMaps(const std::string& name);
  void saveGenmaps(const std::string& name);

  // The line of the last structure that failed as a whole; empty when none.
  std::string ErrMsg;
  // Set when an item failed since saveallstruct began.
  bool ItemFailed = false;

 private:
  void DeleteStructRows(const std::string& name);
  void Line(const std::string& s);
  // The error-log line and the file's line of a failed item.
  void ItemError(const std::string& method, const std::string& item, const std::string& message);
  std::string Q(const std::string& s) const;
  void Memo(const std::string& column, const std::string& table, const std::string& where,
            const std::string& text);

  TQnProvider* zyv;
  TStringList sl, caps, purpose, post;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TXDS> x, xl, px;
  std::ofstream f;
  IXMLDocument xml;
  IXMLNode xnode, inode, cnode;
};
