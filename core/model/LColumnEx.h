// The linked-column interface as the core sees it.
#pragma once

#include "com/dispatch.h"
#include "lr_i.h"

// ILColumn with the slot after its listed members that only the core calls:
// the name under which the column stands in SQL.
struct ILColumnEx : public ILColumn {
  STDMETHOD(GetSQLName)(BSTR* Name) = 0;

 protected:
  ~ILColumnEx() = default;
};
LR_DECLARE_TYPEINFO(ILColumnEx, TypeInfo_ILColumn);
