#pragma once
// The action engine as the transaction engine sees it. The action engine
// itself lives in the runner, above this folder: it drives every other
// engine. The runner registers a factory at start-up; the transaction
// engine makes one action engine per run of bound event actions and lends
// it its parser, store, transaction type and record id for that run.

#include <functional>
#include <memory>
#include <string>

#include "platform/xml/XmlDom.h"

class TGelmarEVAL;
class TQnProvider;
class TStoreData;

class TActionEngine {
 public:
  virtual ~TActionEngine() = default;

  // The next Execute runs on the given parser, which stays the lender's;
  // ReSetParser gives the engine its own parser back.
  virtual void SetParser(TGelmarEVAL* parser) = 0;
  virtual void ReSetParser() = 0;
  // Runs the steps of root; a result that begins "@error*" carries an error
  // message after those seven characters. Errors that stop the action raise.
  virtual std::string Execute() = 0;

  std::string stype, sName;  // kind and name of the calling definition
  std::string RecId;         // record id as text
  TStoreData* StoreData = nullptr;  // not owned
  IXMLNode root;                    // the action whose steps run
};

using TActionEngineFactory = std::function<std::unique_ptr<TActionEngine>(TQnProvider* QnPro)>;

// Replaces the registered factory; an empty one removes it.
void RegisterActionEngineFactory(TActionEngineFactory factory);
bool ActionEngineAvailable();
// A new action engine on the provider; raises "Action engine not available"
// when no factory is registered.
std::unique_ptr<TActionEngine> NewActionEngine(TQnProvider* QnPro);
