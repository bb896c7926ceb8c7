// Sizes of the fixed-size VARIANT types, shared by the variant, array and
// stream code of the runtime.
#pragma once

#include "com/types.h"

namespace lr::detail {

// Bytes of a value of a fixed-size scalar type (the integers, the reals,
// VT_BOOL, VT_ERROR, VT_DATE and VT_CY); 0 for any other type.
inline ULONG FixedSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1:
      return 1;
    case VT_I2: case VT_UI2: case VT_BOOL:
      return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4:
      return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY:
      return 8;
    default:
      return 0;
  }
}

}  // namespace lr::detail
