// The transaction engine runs bound event actions through an action engine
// it cannot name (it lives below the runner); the runner hands it this one.

#include "engine/uActionEngine.h"
#include "runner/uDoCoreAction.h"

void RegisterCoreActionEngine() {
  RegisterActionEngineFactory(
      [](TQnProvider* QnPro) -> std::unique_ptr<TActionEngine> { return std::make_unique<TDoCoreAction>(QnPro); });
}
