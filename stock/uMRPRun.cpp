// The planning pass itself belongs to the stock and planning subsystem; until
// that is built the run refuses clearly instead of pretending to plan.

#include "stock/uMRPRun.h"

#include "platform/rtl/Exceptions.h"

void TMRPRun::RunMRP() { throw Exception("MRP run not available"); }
