// The ADO type classes by which FTree picks a constant editor, over ADO
// DataTypeEnum values.
#pragma once

#include "com/types.h"

inline bool IsNumericAdoType(LONG t) {
  return (t >= 2 && t <= 6) || t == 14 || (t >= 16 && t <= 21) || t == 131 || t == 139;
}
inline bool IsStringAdoType(LONG t) { return t == 8 || t == 129 || t == 130 || (t >= 200 && t <= 203); }
inline bool IsBooleanAdoType(LONG t) { return t == 11; }
inline bool IsDateAdoType(LONG t) { return t == 7 || t == 64 || (t >= 133 && t <= 135); }
