#pragma once
// TUDependencies: derives, for every stored structure, which of its fields
// depend on which others, and records it as rows of "qnrelations" (rtype
// "ex" expression, "vx" validation, "sp" SQL parameter, "fl" fill source)
// and inside the definition, in the hidden field property "a58" of the
// field depended on (children "e", "s", "f"). The SQL texts of fields and
// fill grids get their parameter marks on the way. Rows of other rtypes
// ("md") are never touched.
//
// Expressions are read from their parsed form, never run: a stored
// expression may send SQL, mail or write files, and a branch that a run
// would not take names its fields all the same.

#include <memory>
#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"

class TGelmarEVAL;
class TQnProvider;
class TXDS;

class TUDependencies {
 public:
  TUDependencies();
  TUDependencies(const TUDependencies&) = delete;
  TUDependencies& operator=(const TUDependencies&) = delete;
  virtual ~TUDependencies();

  // Every structure the store lists, whatever the user's roles. A failure
  // (a definition that cannot be read, walked or saved, a failing
  // statement) is logged and traced and stops the walk, raised.
  void UpdateDependencies();

  std::unique_ptr<TGelmarEVAL> ExpParser;  // the structure in hand's; none between structures
  TQnProvider* Qnprovider = nullptr;        // not owned

 private:
  void UpdateStructDependencies(const std::string& name);
  void DeleteRelationData(const std::string& name);
  bool CreateRelation(const std::string& m, const std::string& d, const std::string& mf, const std::string& df,
                      const std::string& t);
  void RegisterFieldVar(IXMLNode fnode);
  void UpdateFillGridParams(IXMLNode fgnode);
  void AddExprRelations(IXMLNode fnode, IXMLNode root, int position);
  void AddFillRelation(IXMLNode fnode, IXMLNode root);
  // The names the expression refers to, from its parsed form.
  std::vector<std::string> UsedNames(const std::string& expr);
  void AddToList(IXMLNode master, const std::string& child, const std::string& name);
  // The parameter names of an SQL text as the dataset layer parses them,
  // each occurrence in order.
  std::vector<std::string> SqlParams(const std::string& sql);
  IXMLNode FindFieldNode(const std::string& name, IXMLNode root);
  int FieldPosition(const std::string& name, IXMLNode root);
  bool IsEarlierField(const std::string& name, int position, IXMLNode root);
};
