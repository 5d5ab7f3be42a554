#pragma once
// The in-memory model of one transaction structure ("tstructs"): its frames,
// fields, fill grids and pop grids, read once from the structure definition
// document and handed to every engine of the transaction layer. The bodies
// live in the uStructDef*.cpp files by area:
//
//   uStructDef.cpp       life, look-ups, setters, field orders
//   uStructDefLoad.cpp   the loader of the definition document
//   uStructDefDeps.cpp   dependency lists, hyperlinks, dynamic filters, "old" fields
//
// The model owns every record of its four record lists and every list and
// dataset those records hold; it does not own the provider.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uXDS.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDom.h"

class TQnProvider;

// A position outside a record list of the model.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A structure definition node the loader cannot read; the message names
// the node.
class EStructDefError : public Exception {
 public:
  using Exception::Exception;
};

// An owning list of records in order; positions are 0-based and checked.
template <class T>
class TRecList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  T* operator[](int index) const {
    if (index < 0 || index >= Count())
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)].get();
  }
  T* Add(std::unique_ptr<T> rec) {
    ++changes_;
    items_.push_back(std::move(rec));
    return items_.back().get();
  }
  void Clear() {
    ++changes_;
    items_.clear();
  }
  // Whoever takes the vector may reorder or remove: that counts as a change.
  std::vector<std::unique_ptr<T>>& Items() {
    ++changes_;
    return items_;
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  // Grows with every Add, Clear and Items(): an index kept beside the list
  // knows from it that the list moved behind its back.
  uint64_t Changes() const { return changes_; }

 private:
  std::vector<std::unique_ptr<T>> items_;
  uint64_t changes_ = 0;
};

using TListPtr = std::unique_ptr<TStringList>;  // absent when null
using TXDSPtr = std::unique_ptr<TXDS>;          // absent when null

// One field.
struct TFld {
  std::string FieldName;
  std::string Tablename;  // the frame's table when the value is saved
  std::string DataType;   // "c", "n", "d", "i", "t"
  std::string ModeofEntry;  // "accept", "calculate", "select", "fill", "autogenerate"
  std::string Caption;      // "*" appended when the field may not be empty
  std::string LinkField;
  std::string SourceField;
  std::string Sourcetable;
  std::string SourceTransid;
  std::string CField;
  std::string sgwidth;
  std::string ComponentType;  // "cl", "cb", "rg", "rb" or empty
  TListPtr SQL;
  TListPtr SearchSQL;
  TListPtr displaydetail;
  TListPtr prefixflds;
  TListPtr Dependents;
  std::string DispName;
  std::string Mask;
  std::string Pattern;
  std::string Hint;
  std::string DetTransid;
  std::string DetCondition;
  std::string DepFrames;
  std::string DependentTypes;
  std::string RefOnChngFlds;
  int32_t FrameNo = 0;
  int32_t Width = 0;
  int32_t Dec = 0;
  int32_t CurDec = 0;
  int32_t Exprn = -1;
  int32_t ValExprn = -1;
  int32_t orderno = 0;
  int32_t searchcol = 1;
  int32_t sgheight = 0;
  int32_t PopIndex = -1;
  bool SourceKey = false;
  bool AsGrid = false;
  bool NoDuplicate = false;
  bool Empty = false;
  bool Suggestive = false;
  bool hidden = false;
  bool Autoselect = false;
  bool readonly = false;
  bool multiline = false;
  bool ClientValidation = false;
  bool HasGridParents = false;
  bool HasHyperLink = false;
  bool AllowChange = false;
  bool DisplayTotal = false;
  bool HasParams = false;
  bool SetCarry = false;
  bool Refresh = false;
  bool FromList = false;
  bool ApplyComma = false;
  bool OnlyPositive = false;
  bool DynamicParams = false;
  bool DispField = false;
  bool IsBtnField = false;
  bool IsParentField = false;
  bool RefreshOnChange = false;
  std::string cexp;
  std::string cvalexp;
  char pwchar = '\0';
  TXDSPtr QSelect;  // buffered
  TListPtr listvals;
  TListPtr deps;
  TListPtr detmap;
  TListPtr pickfields;
  TListPtr pickcaptions;
  TListPtr DataRows;
  bool CommaSelection = false;
  bool txtSelection = false;
  bool SaveValue = false;
  IXMLNode SequenceNode;
  bool Tabstop = false;
  std::string FontStr;
  std::string ColorStr;
  std::string CustType;
  std::string Separator;
  std::string Kind;
  TPickListMode PickListMode = plmNone;
  std::string PickListDef;
  bool PickRecFound = false;
  int32_t PickListLevel = 0;
  bool WordSearch = false;
  TListPtr FldUX;
};
using pFld = TFld*;

// One frame ("dc" followed by its number).
struct TFrm {
  int32_t FrameNo = 0;
  int32_t Parent = 0;
  int32_t PageNo = -1;
  int32_t PopParent = -1;
  int32_t PopIndex = -1;
  int32_t StartIndex = -1;
  int32_t FieldCount = 0;
  int32_t LastFieldNo = 0;  // count of flds after its last enterable field
  std::string TableName;
  std::string caption;
  bool AsGrid = false;
  bool Popup = false;
  bool AllowChange = false;
  bool ReadOnly = true;
  bool AllowEmpty = false;
  bool HasDataRows = false;
  bool AllowAddRow = false;
  bool AllowDeleteRow = false;
  TStringList* PopupOn = nullptr;     // not the model's
  TStringList* OnValidate = nullptr;  // not the model's
  void* Comp = nullptr;               // the frame's control of an interactive client
  std::string ActRowDeps;
  std::string jsonstr;
  std::string mustloadsql;
};
using pfrm = TFrm*;

// One fill grid.
struct TFg {
  std::string fname;
  std::string name;
  std::string SQLText;
  std::string colwidths;
  std::string Groupfield;
  std::string SelectOn;
  std::string FooterStr;
  std::string VExp;
  std::string ParamNames;
  TListPtr Map;
  TListPtr Caps;
  bool FromIView = false;
  bool MultiSelect = false;
  bool AutoShow = false;
  bool ValidateRow = false;
  bool HasParams = false;
  bool DynamicParams = false;
  bool ExecuteOnSave = false;
  bool firmbind = false;
  bool SelectAllRows = false;
  int32_t TargetFrame = 0;
  int32_t SourceFrame = 0;
  int32_t AddRows = 1;
  TXDSPtr q;  // buffered
};
using pfg = TFg*;

// One pop grid: a sub-form whose rows hang under a row of its parent frame.
struct TPopgrid {
  int32_t FrameNo = 0;
  int32_t ParentFrameNo = 0;
  int32_t PopAt = 0;
  std::string Heading;
  std::string Parent;
  std::string ParentField;
  std::string Popcond;
  std::string ShowButtons;
  std::string inode;
  std::string keyCols;
  std::string DispField;
  std::string SumFormat;
  std::string Delimiter;
  bool AutoShow = false;
  bool FirmBind = false;
  bool AutoFillFld = false;
  TListPtr AutoFill;
};
using pPopgrid = TPopgrid*;

class TStructDef {
 private:
  pfg fg = nullptr;
  pfrm frm = nullptr;
  pPopgrid popgrid = nullptr;
  int32_t fieldno = 0;
  IXMLDocument fXML;
  std::string rPurpose;
  std::string oldfieldslist;

 public:
  TRecList<TFld> flds;
  TRecList<TFrm> frames;
  TRecList<TFg> fgs;
  TRecList<TPopgrid> popgrids;
  pFld fld = nullptr;
  TListPtr ExprSetList;
  TListPtr TrackFieldsList;
  TListPtr ParentList;
  TListPtr PopParentList;
  TListPtr ImgFldList;
  std::string framenames;
  std::string gridstring;
  std::string NoChange;
  std::string DocDateField;
  std::string PrimaryTable;
  std::string Caption;
  std::string Transid;
  std::string treetables;
  std::string treeparents;
  std::string tree;
  std::string primaryfield;
  std::string savecontrol;
  std::string delcontrol;
  std::string tables;
  std::string PrimaryFields;
  int32_t fcount = 0;
  int32_t framecount = 0;
  int32_t ActiveRow = 0;
  int32_t FailCount = 0;
  int32_t ActiveFrame = 1;
  int32_t ActiveField = 0;
  int32_t NormalFrames = 0;
  IXMLDocument propsxml;
  TQnProvider* qnprovider = nullptr;
  bool track = false;
  bool TrackAllFields = false;
  bool HasDetStruct = false;
  bool attach = false;
  bool sdraft = false;
  int32_t LastFieldNo = 0;
  std::string SchemaName;
  std::string MastFrameNos;
  std::string stype;
  bool HasViewImgFlds = false;
  bool HasImage = false;
  bool HasImgPath = false;
  std::string NoEmptyImgFlds;
  bool track_chng = false;
  TListPtr oldfields;
  std::string DynamicLabels;
  bool HasWorkFlow = false;
  bool HasPickListFlds = false;

  // Loads x, or, when x is null, the stored structure of kind "tstructs"
  // named pName (by caption when pName is empty). Transid and Caption come
  // from the document's header whatever pName and pCaption are. A failed
  // load frees what was built and raises the failure.
  TStructDef(TQnProvider* qnprovide, const std::string& pName, const std::string& pCaption,
             const std::string& Purpose, IXMLDocument x);
  TStructDef(TQnProvider* qnprovide, const std::string& pName, const std::string& pCaption,
             const std::string& Purpose);
  TStructDef(const TStructDef&) = delete;
  TStructDef& operator=(const TStructDef&) = delete;
  ~TStructDef();

  // The document the model was loaded from (other readers take its map,
  // action and link nodes from it).
  IXMLDocument XML() const { return fXML; }
  const std::string& Purpose() const { return rPurpose; }

  // ---- look-ups (linear, first match in list order)
  pFld GetField(const std::string& fieldname) const;            // case-blind
  int GetFieldIndex(const std::string& fieldname) const;        // case counts; -1 when none
  pFld SearchDisplayName(const std::string& s) const;           // case-blind on DispName
  // The frame whose number is framename without its first two characters;
  // a rest that is no whole number raises EConvertError.
  pfrm GetFrame(const std::string& framename) const;
  int GetFrameNo(const std::string& fldname) const;
  int GetFirstFieldIndex(int Frameno) const;
  int GetLastFieldIndex(int Frameno) const;
  std::string GetFirstEnabledFldName(int Frameno) const;
  std::string GetParents(const std::string& fldname) const;
  std::string GetPopParents(int frmno) const;

  // ---- setters
  // LastFieldNo becomes the index of the last field that is neither hidden
  // nor read-only nor an image.
  void SetLastEnabledFieldNo();
  void AddToDynamicLabel(const std::string& lblName);

  // ---- field orders the transaction load re-sorts flds with
  // FrameNo, then Tablename (byte order), then orderno.
  void SortFieldsByTable();
  // FrameNo, then orderno: document order again.
  void SortFieldsByFrame();

 private:
  TGeneralFunctions& gf() const;
  void Load(IXMLDocument x);
  void FreeAll() noexcept;
  void ClearFields() noexcept;

  // ---- loader (uStructDefLoad.cpp)
  void xloadstruct(IXMLDocument x);
  void xloadheader(IXMLNode n);
  void xloadtracking(IXMLNode a6);
  void xloadframe(IXMLNode n);
  int xloadpopgrid(IXMLNode n);
  void xloadfield(IXMLNode n);
  void xloaddetail(pFld f, IXMLNode n);
  void xloadselect(pFld f, IXMLNode details);
  void xloadlistvalues(pFld f, IXMLNode a25);
  void xloadcomponent(pFld f, IXMLNode n);
  void xloadlistsql(pFld f, IXMLNode details);
  void xloadfillgrid(IXMLNode n);
  void xloadgenmap(IXMLNode n);
  void xloadmdmap(IXMLNode n);
  void SetModeOfEntry(pFld f, const std::string& mode);
  TXDSPtr NewBufferedDataset(const std::string& commandText);

  // ---- dependencies, hyperlinks, dynamic filters (uStructDefDeps.cpp)
  void LoadDependents(pFld f);
  void AddDependents(pFld f, const std::string& text, int level);
  void AddFgDependents(pFld f, const std::string& text);
  void AddDcDependents(pFld f, const std::string& text, int level);
  void AddLabelDependents(pFld f, const std::string& text);
  void AddPopParents(const std::string& frameList, const std::string& fieldName);
  void LoadDynamicFilter(pFld f);
  void LoadHyperLinks(pFld f);
  void CheckDependents();
  void LoadOldFields();

  // Loader scratch: the root's child elements by name (the first of each
  // name), so that finding a field's node does not walk the whole root for
  // every field; dropped when the load ends.
  struct TRootIndex {
    std::unordered_map<std::string, IXMLNode> byName;
  };
  std::unique_ptr<TRootIndex> rootIndex;
  IXMLNode RootChild(const std::string& name) const;
};
