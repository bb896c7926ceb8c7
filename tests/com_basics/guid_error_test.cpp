/*
 * Checks GUID text, order and hashing, then the per-thread error slot and the translation between
 * HRESULTs and lr::com_error. An error's path is: lr::ReportError fills the slot, GetErrorInfo
 * takes the entry out or a thrown com_error carries it, and LR_TRY with LR_CATCH_RETURN turns an
 * exception back into an HRESULT at a method's edge. The slot is shared by everything on a thread
 * and is emptied by taking, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "com/com.h"
#include "fake.h"

namespace {

TEST(Guid, ParseAndFormat) {
  const GUID g = MakeGuid(0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
  EXPECT_EQ(IID_IErrorInfo, g);
  EXPECT_EQ(GuidToString(g), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");
  EXPECT_EQ(GuidToUtf8(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  GUID out = GUID_NULL;
  // Lower-case digits are accepted on input, although formatting writes upper case.
  EXPECT_TRUE(GuidFromString(std::u16string(u"{1cf2b120-547d-101b-8e65-08002b2bd119}"), &out));
  EXPECT_EQ(out, g);
  out = GUID_NULL;
  EXPECT_TRUE(GuidFromString(GuidToUtf8(IID_IDispatch), &out));
  EXPECT_EQ(out, IID_IDispatch);
}

TEST(Guid, BadTextsAreRefusedAndLeaveTheOutputAlone) {
  // Several entries keep the full 38 characters of a valid text, so a length check alone cannot
  // refuse them.
  const char* bad[] = {
      "",
      "1CF2B120-547D-101B-8E65-08002B2BD119",      // no braces
      "{1CF2B120-547D-101B-8E65-08002B2BD119",     // no closing brace
      "{1CF2B120-547D-101B-8E65-08002B2BD1190}",   // too long
      "{1CF2B120-547D-101B-8E65-08002B2BD11}",     // too short
      "{1CF2B120+547D-101B-8E65-08002B2BD119}",    // wrong separator
      "{1CF2B12-0547D-101B-8E65-08002B2BD119}",    // dash misplaced
      "{1CF2B120-547D-101B-8E6508-002B2BD119}",    // dash misplaced
      "{1CF2B12G-547D-101B-8E65-08002B2BD119}",    // not hex
      "{ 1CF2B12-547D-101B-8E65-08002B2BD119}",    // space
      "{1CF2B120-547D-101B-8E65-08002B2BD1-9}",    // dash in the last group
  };
  for (const char* t : bad) {
    // Preset to a value other than GUID_NULL, so that clearing or partly filling the output would
    // be noticed.
    GUID out = IID_IUnknown;
    EXPECT_FALSE(GuidFromString(std::string(t), &out)) << t;
    EXPECT_EQ(out, IID_IUnknown) << t;
  }
  const char16_t wide[] = {u'{', 0x0661, 0};  // a non-ASCII digit
  GUID out = IID_IUnknown;
  EXPECT_FALSE(GuidFromString(std::u16string(wide), &out));
}

TEST(Guid, OrderAndHash) {
  GUID a = MakeGuid(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // Differs from a in the last byte only, so the comparison must run through to the end.
  GUID b = MakeGuid(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(a < a);
  std::map<GUID, int> m{{b, 2}, {a, 1}};
  // b was inserted first, but a sorts before it.
  EXPECT_EQ(m.begin()->second, 1);
  std::unordered_set<GUID, GuidHash> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
}

// Builds an error object by passing it through the thread's slot, which is empty again afterwards.
// The caller owns the returned reference.
IErrorInfo* MakeInfo(const char16_t* desc) {
  lr::ReportError(u"Src", desc, IID_IFake, E_FAIL);
  IErrorInfo* info = nullptr;
  GetErrorInfo(0, &info);
  return info;
}

TEST(ErrorInfo, ReportThenTakeOnce) {
  // ReportError returns the HRESULT it was given, so a method can report and return in one
  // statement.
  EXPECT_EQ(lr::ReportError(u"Lr.Schema", u"schema not loaded.", IID_IFake, LR_HR(0x80000001)),
            LR_HR(0x80000001));
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  CComBSTR src, desc;
  GUID g;
  EXPECT_EQ(info->GetSource(&src), S_OK);
  EXPECT_EQ(info->GetDescription(&desc), S_OK);
  EXPECT_EQ(info->GetGUID(&g), S_OK);
  EXPECT_TRUE(src == u"Lr.Schema");
  EXPECT_TRUE(desc == u"schema not loaded.");
  EXPECT_EQ(g, IID_IFake);
  info->Release();
  // Taken: the slot is empty now.
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  // info still held the released pointer; an empty slot overwrites it with null.
  EXPECT_EQ(info, nullptr);
  // The first parameter is reserved and must be 0.
  EXPECT_EQ(GetErrorInfo(1, &info), E_INVALIDARG);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, IsPerThread) {
  lr::ReportError(u"main", u"on main", IID_IFake, E_FAIL);
  HRESULT other = S_OK;
  std::thread t([&] {
    IErrorInfo* info = nullptr;
    other = GetErrorInfo(0, &info);
    lr::ReportError(u"thread", u"left behind", IID_IFake, E_FAIL);  // freed at thread end
  });
  // other is read only after the join, so it needs no lock.
  t.join();
  EXPECT_EQ(other, S_FALSE);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  CComBSTR desc;
  info->GetDescription(&desc);
  EXPECT_TRUE(desc == u"on main");
  info->Release();
}

TEST(ComError, CarriesDescriptionAndMessage) {
  try {
    lr::ReportError(u"Src", u"what went wrong", IID_IFake, E_INVALIDARG);
    // Throws because the code is a failure; the exception brings along the description reported
    // just above.
    LR_CHECK(E_INVALIDARG);
    FAIL() << "no throw";
  } catch (const lr::com_error& e) {
    EXPECT_EQ(e.Error(), E_INVALIDARG);
    EXPECT_EQ(e.Description(), u"what went wrong");
    EXPECT_EQ(e.Source(), u"Src");
    EXPECT_EQ(e.guid(), IID_IFake);
    EXPECT_EQ(e.ErrorMessage(), u"The parameter is incorrect.");
    lr::com_error copy = e;  // copies share the error object
    EXPECT_EQ(copy.Description(), u"what went wrong");
  }
  EXPECT_EQ(lr::com_error(LR_HR(0x80000106)).ErrorMessage(), u"Unknown error 0x80000106");
  EXPECT_EQ(lr::com_error(E_FAIL).Description(), u"");
  // S_FALSE is a success code, so Check passes it through instead of throwing.
  EXPECT_EQ(lr::Check(S_FALSE), S_FALSE);
  // An exception holding a success code must not make a failed method look successful, so it
  // becomes E_FAIL.
  EXPECT_EQ(lr::ErrorToHresult(lr::com_error(S_FALSE)), E_FAIL);
  EXPECT_EQ(lr::ErrorToHresult(lr::com_error(E_POINTER)), E_POINTER);
}

TEST(ComError, IssueErrorExTakesInfoOnlyWhenSupported) {
  Fake* obj = new Fake;
  // Fake has several IUnknown bases, so the conversion names the one under IFake.
  IUnknown* unk = static_cast<IFake*>(obj);
  struct Case {
    const IID* iid;
    // Follows Fake's InterfaceSupportsErrorInfo, which answers S_OK for IID_IFake and S_FALSE for
    // any other interface.
    bool hasInfo;
  } cases[] = {{&IID_IFake, true}, {&IID_IStream, false}};
  for (const Case& c : cases) {
    IErrorInfo* info = MakeInfo(u"from fake");
    // Puts back what MakeInfo took out. The slot holds its own reference, so this one can be
    // released.
    SetErrorInfo(0, info);
    info->Release();
    try {
      lr::IssueErrorEx(E_FAIL, unk, *c.iid);
    } catch (const lr::com_error& e) {
      EXPECT_EQ(e.Description().empty(), !c.hasInfo);
    }
    // Empties the slot so that an entry nobody took cannot reach the next round.
    SetErrorInfo(0, nullptr);
  }
  obj->Release();
}

// Plays a COM method whose body fails in a different way for each number. No exception may cross
// such a boundary, so the macros turn each into an HRESULT; 5 matches no case and returns S_OK.
HRESULT Method(int what) {
  LR_TRY
  switch (what) {
    case 0: lr::Check(lr::ReportError(u"Src", u"inner failure", IID_IFake, E_ACCESSDENIED)); break;
    case 1: throw lr::com_error(S_OK);
    case 2: throw std::bad_alloc();
    case 3: throw std::runtime_error("x");
    case 4: throw 42;
  }
  return S_OK;
  LR_CATCH_RETURN
}

TEST(ComError, TryCatchTurnsEverythingIntoHresults) {
  EXPECT_EQ(Method(0), E_ACCESSDENIED);
  // The method's caller still finds the error information.
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  CComBSTR desc;
  info->GetDescription(&desc);
  EXPECT_TRUE(desc == u"inner failure");
  info->Release();
  EXPECT_EQ(Method(1), E_FAIL);
  EXPECT_EQ(Method(2), E_OUTOFMEMORY);
  EXPECT_EQ(Method(3), E_FAIL);
  EXPECT_EQ(Method(4), E_FAIL);
  EXPECT_EQ(Method(5), S_OK);
}

}  // namespace
