// ADO data types: the table of type names, numbers, VARIANT types and
// categories, the type filter, and the date formatting of constant values.
#pragma once

#include "com/types.h"
#include "com/varconv.h"  // SYSTEMTIME

// One row of the type table. category: 'N' number, 'S' string, 'D' date,
// 'B' boolean, '?' none.
struct AdoTypeRow {
  const OLECHAR* name;
  LONG adoType;
  VARTYPE varType;
  OLECHAR category;
};

constexpr int kAdoTypeCount = 39;
extern const AdoTypeRow TypeNameTable[kAdoTypeCount];

// Fills the name map from the table (once; later calls do nothing). The
// lookups below build it themselves when nobody has.
void BuildTypeNameMap();

// The ADO type of a name (exact, case-sensitive); -1 for null or unknown.
LONG AdoTypeFromName(const OLECHAR* name);
// The name as a new BSTR; the empty string for a number not in the table.
BSTR AdoTypeName(LONG adoType);
// By the table; VT_ERROR for a number not in it.
VARTYPE AdoTypeToVarType(LONG adoType);
// By the table; '?' for a number not in it.
OLECHAR AdoTypeCategory(LONG adoType);
// TRUE when both types have the same category and it is not '?'.
BOOL AdoTypesCompatible(LONG a, LONG b);
// TRUE when the filter text contains "*", the type's category letter or the
// type's name (substring tests, case-sensitive). A null filter passes
// nothing.
BOOL TypeMatchesFilter(LONG adoType, const OLECHAR* filter);

// Formats a date in the system default locale. "LONGDATEFORMAT",
// "SHORTDATEFORMAT", "SHORTDATECENTURYFORMAT" and "TIMEFORMAT" (exact) are
// the locale's named formats: the result is the number of characters written
// with the terminating zero, or 0 on failure (a buffer too small among
// them); with size 0 the size needed. Anything else is a picture
// (FormatDatePicture).
int FormatDateValue(const SYSTEMTIME& value, const OLECHAR* format, OLECHAR* buffer, int size);
// Formats a date by a picture that may mix date (d, M, y, g) and time
// (h, H, m, s, t) elements in any order; text between apostrophes is
// literal, two apostrophes inside a literal give one, and with an odd number
// of apostrophes the last one reads as a blank. The text is copied into the
// buffer cut to fit with its terminating zero; the result is the length of
// the whole text (without the zero), or 0 with an empty buffer when a piece
// cannot be formatted (an invalid date or time).
int FormatDatePicture(const SYSTEMTIME& value, const OLECHAR* picture, OLECHAR* buffer, int size);
