#pragma once
// TDbObj: the per-structure cache entry of the jobs that load one record
// after another (the bulk e-mail job, the print-job queue). An entry keeps
// the definition, store, validator and evaluator of one transaction id for
// the whole run, so each row only loads its own record into them.

#include <cstdint>
#include <memory>
#include <string>

class TGelmarEVAL;
class TQnProvider;
class TStoreData;
class TStructDef;
class TValidate;

// Members go in reverse order: the validator (which shares the parser)
// first, the parser last.
struct TDbObj {
  TDbObj();
  ~TDbObj();
  TDbObj(const TDbObj&) = delete;
  TDbObj& operator=(const TDbObj&) = delete;
  std::string name;
  std::unique_ptr<TGelmarEVAL> parser;
  std::unique_ptr<TStructDef> sdef;
  std::unique_ptr<TStoreData> sd;
  std::unique_ptr<TValidate> val;
};

// Registers every field of sdef as an empty variable of its type letter and
// prepares the field's expression and validation expression.
void RegisterStructFields(TStructDef& sdef, TGelmarEVAL& parser);

// A new entry for the stored structure name, wired as a form would wire it.
// A name that is no stored structure raises "The structure "NAME" could not
// be loaded".
std::unique_ptr<TDbObj> NewDbObj(TQnProvider* zyv, const std::string& name, const std::string& username);

// Loads record id into the entry's store. A record that is not there, or
// loads as nothing, raises "Record ID of NAME does not exist" (or "could not
// be loaded"): an empty document must never pass for the record.
void LoadDbObjRecord(TQnProvider* zyv, TDbObj& o, int64_t id);
