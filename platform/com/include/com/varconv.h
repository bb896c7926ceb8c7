// VARIANT conversions and comparison, dates as SYSTEMTIME, and the
// DECIMAL and DATE text helpers behind them.
//
// VariantChangeType and VariantChangeTypeEx (declared with VARIANT in
// com/types.h) convert between EMPTY, NULL, I1, I2, I4, INT, UI1, UI2, UI4,
// UINT, I8, UI8, R4, R8, CY, DECIMAL, DATE, BSTR, BOOL, ERROR, DISPATCH and
// UNKNOWN; a VT_BYREF source is read through its reference first, and
// VariantChangeType works in the user's default locale. In short:
// - text to a number reads the locale's decimal and thousands separators, an
//   optional sign and exponent and blanks around it; integer targets (and
//   CY's fourth decimal) round half to even, so "12.5" gives 12; a value out
//   of the target's range gives DISP_E_OVERFLOW, text that is no number
//   DISP_E_TYPEMISMATCH;
// - integers become plain decimal text; R4 and R8 the shortest text that
//   reads back to the same value, with the locale's decimal separator
//   (scientific form "1.5E+20" from 1E+15 for R8 and 1E+7 for R4 on, and
//   below 1E-4); CY and DECIMAL their exact value without trailing zeros;
// - text to DATE reads the locale's short date (two-digit years 00-29 are
//   2000-2029, 30-99 1930-1999) or an ISO 8601 date (yyyy-mm-dd), each with
//   an optional time (h:mm[:ss], 24-hour or with an AM/PM designator of the
//   locale or of English), or a time alone; DATE becomes the short date,
//   followed by the long time when the time is not midnight, or the time
//   alone when the date is 30 December 1899 (day zero);
// - BOOL becomes "-1" or "0"; text becomes BOOL from a number (non-zero is
//   true) or "True"/"False" in any case;
// - EMPTY becomes 0, "" or FALSE; NULL converts only to NULL; nothing but
//   the same type converts to ERROR, DISPATCH or UNKNOWN (DISP_E_TYPEMISMATCH)
//   and nothing to VARIANT, CLSID, USERDEFINED or an array type;
// - an object (DISPATCH, or UNKNOWN that offers IDispatch) converts through
//   its value property (DISPID_VALUE) unless VARIANT_NOVALUEPROP is given.
// The destination changes only when the conversion succeeds; it may be the
// source.
#pragma once

#include "com/types.h"
#include "locale/nls.h"  // SYSTEMTIME

// Results of VarCmp.
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
// Flag of VarCmp for text: compare without regard to (ASCII) case.
constexpr ULONG NORM_IGNORECASE = 0x00000001;

// Compares two values: numbers of any type exactly by value (an R4, R8 or
// DATE operand makes it a comparison of doubles), text by UTF-16 code
// units, text against a number as the number the text reads as in the
// locale (against a DATE as a date; DISP_E_TYPEMISMATCH when it reads as
// none), EMPTY as 0 or "".
// VARCMP_NULL when either side is NULL; DISP_E_TYPEMISMATCH for objects,
// errors and arrays.
HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags);

// DATE <-> SYSTEMTIME. A DATE counts days from 30 December 1899; its
// fraction is the time of day (for days before, the fraction is still
// added to the time: -1.25 is 29 December 1899 06:00). Years 100 to 9999.
// VariantTimeToSystemTime rounds to the second (wMilliseconds is 0);
// SystemTimeToVariantTime ignores wMilliseconds and wDayOfWeek. Both return
// TRUE, or FALSE for a value outside the range or the calendar.
INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* st);
INT SystemTimeToVariantTime(const SYSTEMTIME* st, DOUBLE* vtime);

// The conversions of VariantChangeTypeEx between text and DECIMAL or DATE.
// lcid may be a default placeholder; flags are VARIANT_* flags (unused).
HRESULT VarDecFromStr(LPCOLESTR str, LCID lcid, ULONG flags, DECIMAL* out);
HRESULT VarBstrFromDec(const DECIMAL* in, LCID lcid, ULONG flags, BSTR* out);
HRESULT VarDateFromStr(LPCOLESTR str, LCID lcid, ULONG flags, DATE* out);
HRESULT VarBstrFromDate(DATE in, LCID lcid, ULONG flags, BSTR* out);
// VARCMP_LT, VARCMP_EQ or VARCMP_GT of two DECIMAL values (exact; zero has
// no sign). E_INVALIDARG for a scale above 28 or a null pointer.
HRESULT VarDecCmp(const DECIMAL* left, const DECIMAL* right);
