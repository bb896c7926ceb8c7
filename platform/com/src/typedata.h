// Walking the generated type tables, shared by dispatch and type information.
#pragma once

#include "com/dispatch.h"

namespace lr::detail {

// The base interface of an interface or dispinterface, when it has tables.
inline const TypeInfoData* BaseOf(const TypeInfoData* t) {
  if ((t->kind == TKIND_INTERFACE || t->kind == TKIND_DISPATCH) && t->cImpls > 0)
    return t->impls[0].type;
  return nullptr;
}

}  // namespace lr::detail
