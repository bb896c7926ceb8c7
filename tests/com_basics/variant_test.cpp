/*
 * Checks who owns what when VARIANTs, SAFEARRAYs and the CComVariant and lr::variant wrappers are
 * copied, cleared, moved and converted. Fake is a counted object that starts with one reference
 * held by the test, so reading refs after a step shows whether a reference was added or dropped.
 * String copies are checked twice: the pointers must differ and the text must match. The raw API
 * tests give back by hand what they own, while the wrappers release theirs in destructors, which
 * is why some checks on refs come after an inner block has closed.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/com.h"
#include "fake.h"

namespace {

// The length comes from SysStringLen and not from a terminator, so embedded nulls survive. A null
// BSTR has length 0 and becomes an empty string.
std::u16string Text(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

TEST(Variant, ClearFreesStringAndReleasesInterface) {
  Fake* obj = new Fake;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = static_cast<IFake*>(obj);
  // This reference belongs to the variant. VariantClear gives it back, so refs goes 1, 2, 1.
  obj->AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(obj->refs, 1u);
  obj->Release();

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"s");
  EXPECT_EQ(VariantClear(&v), S_OK);  // no leak under the sanitizer
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Variant, ClearOfByrefFreesNothing) {
  BSTR s = SysAllocString(u"kept");
  VARIANT v;
  VariantInit(&v);
  // With VT_BYREF the variant only points at the caller's BSTR. Clearing must leave s readable,
  // and the test still has to free it.
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &s;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(Text(s), u"kept");
  SysFreeString(s);
}

TEST(Variant, BadTypesAreRefused) {
  VARIANT v;
  VariantInit(&v);
  v.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  VARIANT d;
  VariantInit(&d);
  EXPECT_EQ(VariantCopy(&d, &v), DISP_E_BADVARTYPE);
  v.vt = VT_VARIANT;  // only valid by reference
  EXPECT_EQ(VariantCopy(&d, &v), DISP_E_BADVARTYPE);
  // Neither refused copy may touch the destination.
  EXPECT_EQ(d.vt, VT_EMPTY);
}

TEST(Variant, CopyIsDeep) {
  Fake* obj = new Fake;
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_DISPATCH;
  src.punkVal = static_cast<IFake*>(obj);  // any IUnknown will do for counting
  obj->AddRef();
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  // One reference each for the test, src and dst.
  EXPECT_EQ(obj->refs, 3u);

  // Copying over a held value releases it.
  VARIANT s;
  VariantInit(&s);
  // The null in the middle shows whether a copy goes by the stored length of 3 or stops after the
  // x.
  const char16_t chars[] = {u'x', 0, u'y'};
  s.vt = VT_BSTR;
  s.bstrVal = SysAllocStringLen(chars, 3);
  ASSERT_EQ(VariantCopy(&dst, &s), S_OK);
  EXPECT_EQ(obj->refs, 2u);
  EXPECT_NE(dst.bstrVal, s.bstrVal);
  EXPECT_EQ(Text(dst.bstrVal), Text(s.bstrVal));
  // A copy that cleared its destination first would destroy the string it is about to read.
  EXPECT_EQ(VariantCopy(&dst, &dst), S_OK);  // self copy keeps the value
  EXPECT_EQ(Text(dst.bstrVal), std::u16string(chars, 3));

  VARIANT nulls;
  VariantInit(&nulls);
  nulls.vt = VT_BSTR;
  // A null BSTR is a valid empty string. It must stay null with type VT_BSTR, and must not be
  // taken for a failed allocation. As dst ends up holding it, there is nothing left in dst to
  // free.
  nulls.bstrVal = nullptr;
  ASSERT_EQ(VariantCopy(&dst, &nulls), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_EQ(dst.bstrVal, nullptr);

  VariantClear(&s);
  VariantClear(&src);
  EXPECT_EQ(obj->refs, 1u);
  obj->Release();
}

TEST(Variant, CopyIndResolvesReferences) {
  LONG l = 42;
  BSTR s = SysAllocString(u"ref");
  Fake* obj = new Fake;
  IUnknown* unk = static_cast<IFake*>(obj);
  DECIMAL dec{};
  // Scale 2 with 12345 means 123.45. A DECIMAL covers the whole VARIANT, its reserved word lying
  // over vt, so the type has to be right after the value has been copied.
  dec.scale = 2;
  dec.Lo64 = 12345;
  VARIANT inner;
  VariantInit(&inner);
  // The VT_VARIANT case goes through two references: src points at inner, and inner points at l.
  inner.vt = VT_BYREF | VT_I4;
  inner.plVal = &l;

  struct Case {
    VARTYPE vt;
    void* ref;
    VARTYPE expect;
  } cases[] = {
      {VT_BYREF | VT_I4, &l, VT_I4},
      {VT_BYREF | VT_BSTR, &s, VT_BSTR},
      {VT_BYREF | VT_UNKNOWN, &unk, VT_UNKNOWN},
      {VT_BYREF | VT_DECIMAL, &dec, VT_DECIMAL},
      {VT_BYREF | VT_VARIANT, &inner, VT_I4},  // a variant referring to an I4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = c.vt;
    src.byref = c.ref;
    ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, c.expect);
    if (c.expect == VT_I4) {
      EXPECT_EQ(dst.lVal, 42);
    }
    if (c.expect == VT_BSTR) {
      EXPECT_NE(dst.bstrVal, s);
      EXPECT_EQ(Text(dst.bstrVal), u"ref");
    }
    if (c.expect == VT_UNKNOWN) {
      // The test and dst hold one each. src only refers to unk and holds none.
      EXPECT_EQ(obj->refs, 2u);
    }
    if (c.expect == VT_DECIMAL) {
      EXPECT_EQ(dst.decVal.scale, 2);
      EXPECT_EQ(dst.decVal.Lo64, 12345u);
    }
    // In place: the variant itself is turned into its value.
    ASSERT_EQ(VariantCopyInd(&src, &src), S_OK);
    EXPECT_EQ(src.vt, c.expect);
    VariantClear(&src);
    VariantClear(&dst);
  }
  EXPECT_EQ(obj->refs, 1u);

  // A reference to a reference to a variant, and a null reference.
  VARIANT outer, dst;
  VariantInit(&dst);
  VariantInit(&outer);
  outer.vt = VT_BYREF | VT_VARIANT;
  // The variant refers to itself. A by-reference variant may not lead to another one, so this is
  // refused and not followed for ever.
  outer.pvarVal = &outer;
  EXPECT_EQ(VariantCopyInd(&dst, &outer), E_INVALIDARG);
  outer.vt = VT_BYREF | VT_I4;
  outer.plVal = nullptr;
  EXPECT_EQ(VariantCopyInd(&dst, &outer), E_INVALIDARG);

  obj->Release();
  SysFreeString(s);
}

TEST(SafeArray, BoundsAndErrors) {
  // Lower bound 1 and three elements give the indices 1 to 3.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 1, 3);
  ASSERT_NE(sa, nullptr);
  LONG lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(sa, 1, &ub), S_OK);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  // Dimensions are counted from 1, so a vector has no dimension 2.
  EXPECT_EQ(SafeArrayGetLBound(sa, 2, &lb), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetDim(sa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(sa), 4u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);

  // The nearest index on either side of 1..3.
  for (LONG i : {0, 4}) {
    LONG v = 7;
    EXPECT_EQ(SafeArrayPutElement(sa, &i, &v), DISP_E_BADINDEX) << i;
    EXPECT_EQ(SafeArrayGetElement(sa, &i, &v), DISP_E_BADINDEX) << i;
  }
  LONG i = 3, v = 9, got = 0;
  EXPECT_EQ(SafeArrayPutElement(sa, &i, &v), S_OK);
  EXPECT_EQ(SafeArrayGetElement(sa, &i, &got), S_OK);
  EXPECT_EQ(got, 9);

  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(sa, &data), S_OK);
  // The raw data starts at the lower bound, so index 3 lies at offset 3 - 1 = 2.
  EXPECT_EQ(static_cast<LONG*>(data)[2], 9);
  // SafeArrayAccessData holds a lock, and a locked array is not destroyed. It stays usable until
  // SafeArrayUnaccessData drops the lock; one more unlock then finds none to drop.
  EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
  EXPECT_EQ(SafeArrayUnlock(sa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);

  EXPECT_EQ(SafeArrayCreateVector(VT_VOID, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, nullptr), nullptr);
  SAFEARRAY* empty = SafeArrayCreateVector(VT_BSTR, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SafeArrayGetUBound(empty, 1, &ub), S_OK);
  // The upper bound is lower bound + count - 1, here 0 + 0 - 1.
  EXPECT_EQ(ub, -1);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, TwoDimensionsIndexFirstDimensionLast) {
  // A bound is written as count first, then lower bound.
  SAFEARRAYBOUND b[2] = {{2, 0}, {3, 10}};  // first dimension 0..1, second 10..12
  SAFEARRAY* sa = SafeArrayCreate(VT_I2, 2, b);
  ASSERT_NE(sa, nullptr);
  LONG lb = 0;
  EXPECT_EQ(SafeArrayGetLBound(sa, 2, &lb), S_OK);
  EXPECT_EQ(lb, 10);
  LONG idx[2] = {12, 1};  // rgIndices[0] is the last dimension
  SHORT v = 5;
  EXPECT_EQ(SafeArrayPutElement(sa, idx, &v), S_OK);
  // The same position in the wrong order: 1 is outside 10..12 and 12 is outside 0..1.
  LONG bad[2] = {1, 12};
  EXPECT_EQ(SafeArrayPutElement(sa, bad, &v), DISP_E_BADINDEX);
  SafeArrayDestroy(sa);
}

TEST(SafeArray, OwnedElementsCopyAndDestroyDeep) {
  Fake* obj = new Fake;
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  SAFEARRAY* strs = SafeArrayCreateVector(VT_BSTR, 0, 1);
  SAFEARRAY* itfs = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  LONG i0 = 0, i1 = 1;
  CComVariant s(u"text");
  CComVariant u(static_cast<IUnknown*>(static_cast<IFake*>(obj)));
  // For VT_VARIANT elements the address of the variant is passed, and the array stores its own
  // deep copy.
  EXPECT_EQ(SafeArrayPutElement(sa, &i0, &s), S_OK);
  EXPECT_EQ(SafeArrayPutElement(sa, &i1, &u), S_OK);
  BSTR b = SysAllocString(u"elem");
  EXPECT_EQ(SafeArrayPutElement(strs, &i0, b), S_OK);  // the BSTR itself, copied
  SysFreeString(b);
  EXPECT_EQ(SafeArrayPutElement(itfs, &i0, static_cast<IFake*>(obj)), S_OK);
  EXPECT_EQ(obj->refs, 4u);  // ours, u, sa and itfs

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  // Copying the array copies its elements too, so the interface in element 1 gains a reference.
  EXPECT_EQ(obj->refs, 5u);
  // Not initialised, so SafeArrayGetElement must treat it as plain output and not free what it
  // seems to hold.
  VARIANT got;
  EXPECT_EQ(SafeArrayGetElement(copy, &i0, &got), S_OK);
  EXPECT_EQ(got.vt, VT_BSTR);
  EXPECT_EQ(Text(got.bstrVal), u"text");
  VariantClear(&got);
  BSTR gs = nullptr;
  EXPECT_EQ(SafeArrayGetElement(strs, &i0, &gs), S_OK);
  EXPECT_EQ(Text(gs), u"elem");
  SysFreeString(gs);

  // A VARIANT holding the array owns it.
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_VARIANT;
  // The array is handed over, not copied. Clearing holder destroys it, so copy must not be
  // destroyed separately.
  holder.parray = copy;
  VARIANT holder2;
  VariantInit(&holder2);
  ASSERT_EQ(VariantCopy(&holder2, &holder), S_OK);
  // Copying the holder duplicates the array and with it the interface reference, 5 to 6.
  EXPECT_EQ(obj->refs, 6u);
  EXPECT_NE(holder2.parray, copy);
  VariantClear(&holder2);
  VariantClear(&holder);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(strs), S_OK);
  EXPECT_EQ(SafeArrayDestroy(itfs), S_OK);
  // u would otherwise keep its reference until the end of the scope, after the check below. The
  // count falls from 6 through holder2, holder, sa, itfs and u to 1.
  u.Clear();
  EXPECT_EQ(obj->refs, 1u);
  obj->Release();
}

TEST(CComVariant, ConstructorsSetTypes) {
  struct Case {
    CComVariant v;
    VARTYPE vt;
  };
  // Where several types share one C++ type, the second argument picks the VARTYPE, as with
  // VT_ERROR and VT_DATE.
  Case cases[] = {
      {CComVariant(true), VT_BOOL},           {CComVariant(BYTE(1)), VT_UI1},
      {CComVariant(SHORT(1)), VT_I2},         {CComVariant(1), VT_I4},
      {CComVariant(1, VT_ERROR), VT_ERROR},   {CComVariant(1u), VT_UI4},
      {CComVariant(LONGLONG(1)), VT_I8},      {CComVariant(1.5f), VT_R4},
      {CComVariant(1.5), VT_R8},              {CComVariant(1.5, VT_DATE), VT_DATE},
      {CComVariant(u"s"), VT_BSTR},           {CComVariant(static_cast<IUnknown*>(nullptr)), VT_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.vt, c.vt);
  // VARIANT_TRUE is -1, not 1, so a plain bool must not be stored as it is.
  EXPECT_EQ(CComVariant(true).boolVal, VARIANT_TRUE);
  EXPECT_EQ(CComVariant(false).boolVal, VARIANT_FALSE);
}

TEST(CComVariant, CopyMoveCompareAndInterfaceCounts) {
  Fake* obj = new Fake;
  {
    CComVariant a(static_cast<IUnknown*>(static_cast<IFake*>(obj)));
    EXPECT_EQ(obj->refs, 2u);
    CComVariant b(a);
    EXPECT_EQ(obj->refs, 3u);
    EXPECT_TRUE(a == b);
    CComVariant c(std::move(b));
    // A move hands the reference over: the source is left empty and the count stays at 3.
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(obj->refs, 3u);
    c = 5;  // releases the object
    EXPECT_EQ(obj->refs, 2u);
    EXPECT_TRUE(c == CComVariant(5));
    // Equality compares the type as well as the value and converts nothing.
    EXPECT_FALSE(c == CComVariant(5u));  // other type
    VARIANT out;
    VariantInit(&out);
    // Detach and Attach move the reference without counting. Attach also empties out, so only a
    // releases it at the end of the block.
    EXPECT_EQ(a.Detach(&out), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(obj->refs, 2u);
    EXPECT_EQ(a.Attach(&out), S_OK);
    EXPECT_EQ(out.vt, VT_EMPTY);
  }
  EXPECT_EQ(obj->refs, 1u);
  obj->Release();

  const char16_t chars[] = {u'a', 0, u'b'};
  CComVariant s(std::u16string_view(chars, 3));
  EXPECT_TRUE(s == CComVariant(std::u16string_view(chars, 3)));
  // The lengths differ, 3 against 1, although both strings begin with the same character and a
  // null.
  EXPECT_FALSE(s == CComVariant(u"a"));
  BSTR out = nullptr;
  EXPECT_EQ(s.CopyTo(&out), S_OK);
  EXPECT_EQ(SysStringLen(out), 3u);
  SysFreeString(out);
  EXPECT_EQ(CComVariant(1).CopyTo(&out), DISP_E_TYPEMISMATCH);
}

}  // namespace

namespace {

TEST(CComVariant, ChangeTypeKeepsTheValueOnFailure) {
  CComVariant v(42);
  ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
  EXPECT_TRUE(v == CComVariant(u"42"));
  CComVariant text(u"not a number");
  EXPECT_TRUE(FAILED(text.ChangeType(VT_I4)));
  // A failed conversion must leave the old value in place, so the caller can still use it.
  EXPECT_TRUE(text == CComVariant(u"not a number"));
  CComVariant into;
  // v became the text "42" above, so this parses a string into 42.0.
  ASSERT_EQ(into.ChangeType(VT_R8, &v), S_OK);  // from another variant
  EXPECT_EQ(into.dblVal, 42.0);
}

TEST(LrVariant, ExtractionConvertsOrThrows) {
  lr::variant v(u"17");
  EXPECT_EQ(static_cast<LONG>(v), 17);
  EXPECT_EQ(static_cast<DOUBLE>(v), 17.0);
  EXPECT_EQ(static_cast<lr::bstr>(lr::variant(5)).str(), u"5");
  EXPECT_TRUE(static_cast<bool>(lr::variant(true)));
  lr::variant bad(u"x");
  try {
    // The implicit conversion throws, so FAIL is reached only if text that is no number was
    // accepted.
    LONG n = bad;
    FAIL() << n;
  } catch (const lr::com_error& e) {
    EXPECT_TRUE(FAILED(e.Error()));
  }
  EXPECT_THROW(bad.ChangeType(VT_I4), lr::com_error);
  // The throwing ChangeType must not have changed or emptied the variant.
  EXPECT_EQ(bad.vt, VT_BSTR);
}

}  // namespace
