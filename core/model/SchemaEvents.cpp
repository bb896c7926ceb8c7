// The schema events: every event goes to the DISchemaEvents sinks first,
// then to the ISchemaEvents sinks, unless the events are frozen.
#include "model/Schema.h"

namespace {
using DIProxy = CProxyDISchemaEvents<CSchema>;
using VProxy = CProxyISchemaEvents<CSchema>;
}  // namespace

// A sink may release the control while it is called: the control is kept
// alive across both deliveries.
#define LR_FIRE_BOTH(call)                      \
  if (EventsFrozen()) return S_OK;              \
  CComPtr<IUnknown> keepAlive(GetUnknown());    \
  DIProxy::call;                                \
  VProxy::call;                                 \
  return S_OK

HRESULT CSchema::Fire_SchemaLoaded() { LR_FIRE_BOTH(Fire_SchemaLoaded()); }
HRESULT CSchema::Fire_QueryLoaded() { LR_FIRE_BOTH(Fire_QueryLoaded()); }
HRESULT CSchema::Fire_ObjectChanging(BSTR Id, IDispatch* Obj, BSTR elementName, VARIANT* Value, VARIANT* Cancel) {
  LR_FIRE_BOTH(Fire_ObjectChanging(Id, Obj, elementName, Value, Cancel));
}
HRESULT CSchema::Fire_ObjectChanged(BSTR Id, IDispatch* Obj, BSTR elementName) {
  LR_FIRE_BOTH(Fire_ObjectChanged(Id, Obj, elementName));
}
HRESULT CSchema::Fire_ObjectRemoved(BSTR Id, IDispatch* Obj, BSTR elementName) {
  LR_FIRE_BOTH(Fire_ObjectRemoved(Id, Obj, elementName));
}
HRESULT CSchema::Fire_Format(BSTR Id, IOperand* Operand, VARIANT* Value) {
  LR_FIRE_BOTH(Fire_Format(Id, Operand, Value));
}

bool CSchema::EventsHeard() const {
  return !EventsFrozen() && (DIProxy::HasSinks() || VProxy::HasSinks());
}
