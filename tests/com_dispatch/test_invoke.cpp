// Late-bound calls through the generated tables: GetIDsOfNames and Invoke.
#include <gtest/gtest.h>

#include "widget.h"

namespace {

// Every test gets a fresh widget with one reference, held by the fixture. d() lends its IDispatch
// without adding a reference, so its result is not released.
class InvokeTest : public ::testing::Test {
 protected:
  void SetUp() override { w = new Widget; }
  void TearDown() override {
    // Error info belongs to the thread and would otherwise still be set when the next test starts.
    SetErrorInfo(0, nullptr);
    // The count must reach 0, so a reference that a call took and did not give back fails the test
    // here.
    EXPECT_EQ(w->Release(), 0u);
  }
  IDispatch* d() { return w->Disp(); }

  DISPID IdOf(const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // A start value that no test expects, so a lookup that writes nothing is noticed.
    DISPID id = 12345;
    EXPECT_EQ(d()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "name";
    return id;
  }

  Widget* w = nullptr;
};

TEST_F(InvokeTest, GetIDsOfNamesIgnoresCaseAndFindsInheritedMembers) {
  EXPECT_EQ(IdOf(u"Name"), DISPID_VALUE);
  EXPECT_EQ(IdOf(u"COUNT"), 2);
  EXPECT_EQ(IdOf(u"add"), 0x60020010);
  EXPECT_EQ(IdOf(u"tag"), 1001);  // from ITestBase
  EXPECT_EQ(IdOf(u"Font"), -512);
  EXPECT_EQ(IdOf(u"_NewEnum"), DISPID_NEWENUM);
}

TEST_F(InvokeTest, GetIDsOfNamesReportsUnknownNamesAndMapsParameterNames) {
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Nope"), const_cast<LPOLESTR>(u"a")};
  DISPID ids[2] = {7, 7};
  // The parameter name "a" has no meaning without a known member, so both entries become
  // DISPID_UNKNOWN. The 7s show that the array really is written.
  EXPECT_EQ(d()->GetIDsOfNames(IID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);

  LPOLESTR params[] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"B"),
                       const_cast<LPOLESTR>(u"a"), const_cast<LPOLESTR>(u"zz")};
  DISPID pids[4];
  // The first name is the member and the others are its parameters, whose ids are their positions:
  // a is 0 and B is 1, whatever the case. One unknown name makes the call fail, yet the names that
  // were found are still filled in.
  EXPECT_EQ(d()->GetIDsOfNames(IID_NULL, params, 4, 0, pids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(pids[0], 0x60020010);
  EXPECT_EQ(pids[1], 1);
  EXPECT_EQ(pids[2], 0);
  EXPECT_EQ(pids[3], DISPID_UNKNOWN);

  LPOLESTR one[] = {const_cast<LPOLESTR>(u"Name")};
  DISPID id;
  // The IID argument is reserved and must be IID_NULL.
  EXPECT_EQ(d()->GetIDsOfNames(IID_IWidget, one, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(InvokeTest, PropertyGetAndPut) {
  Call c;
  ASSERT_EQ(c.Run(d(), DISPID_VALUE, DISPATCH_PROPERTYGET), S_OK);
  ASSERT_EQ(c.result.vt, VT_BSTR);
  EXPECT_EQ(Str(c.result.bstrVal), u"first");

  EXPECT_EQ(Call().Put(d(), DISPID_VALUE, VBstr(u"second")), S_OK);
  EXPECT_EQ(w->name, u"second");

  // A scripting host asks for a property with both flags.
  Call g;
  // The property getter must be found although the method flag is set as well. With the method
  // flag alone the same DISPID is refused, as kBadCalls shows.
  ASSERT_EQ(g.Run(d(), 2, DISPATCH_METHOD | DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(g.result.vt, VT_I4);

  // Inherited members run through the base interface's invoker.
  Call t;
  ASSERT_EQ(t.Run(d(), 1001, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(Str(t.result.bstrVal), u"w1");
  Call m;
  m.Arg(VBstr(u"at"));
  ASSERT_EQ(m.Run(d(), 1002, DISPATCH_METHOD), S_OK);
  // The base interface's method sees the name set by the put above, so both work on the same
  // object.
  EXPECT_EQ(Str(m.result.bstrVal), u"at:second");
}

TEST_F(InvokeTest, PutNeedsTheNamedPropertyPutArgument) {
  Call c;
  c.Arg(VBstr(u"positional"));
  // A put passes its new value as a named argument with DISPID_PROPERTYPUT. A positional value is
  // not taken for it, and the name stays as it was.
  EXPECT_EQ(c.Run(d(), DISPID_VALUE, DISPATCH_PROPERTYPUT), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(w->name, u"first");
}

TEST_F(InvokeTest, PutAndPutRefFollowTheDeclaredAccessors) {
  auto* font = new FakeFont;
  // Font has only a by-reference put.
  EXPECT_EQ(Call().Put(d(), kDispidFont, VDisp(font)), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(w->font, nullptr);
  EXPECT_EQ(Call().Put(d(), kDispidFont, VDisp(font), DISPATCH_PROPERTYPUTREF), S_OK);
  EXPECT_EQ(w->font, static_cast<IFontDisp*>(font));
  // Both flags with an object value pick the by-reference put.
  EXPECT_EQ(Call().Put(d(), kDispidFont, VDisp(nullptr),
                       DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF),
            S_OK);
  EXPECT_EQ(w->font, nullptr);
  // Count has only a by-value put; both flags with a number pick it.
  EXPECT_EQ(Call().Put(d(), 2, VI4(9), DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF), S_OK);
  EXPECT_EQ(w->count, 9);
  // Setting Font to null gave back the reference the widget had taken, and the refused put took
  // none.
  EXPECT_EQ(font->refs, 1u);
  font->Release();
}

TEST_F(InvokeTest, PropertyGetOfAnObjectAndAnIndexedProperty) {
  auto* font = new FakeFont;
  w->putref_Font(font);
  Call c;
  ASSERT_EQ(c.Run(d(), kDispidFont, DISPATCH_PROPERTYGET), S_OK);
  ASSERT_EQ(c.result.vt, VT_DISPATCH);
  // The pointer itself is compared: the getter returns the object that was set, not a wrapper
  // around it.
  EXPECT_EQ(c.result.pdispVal, static_cast<IDispatch*>(font));

  Call item;
  item.Arg(VI2(1));  // a VARIANT parameter sees the argument as it was passed
  // The short integer is not widened on its way to a VARIANT parameter, and the widget's method
  // refuses it. The same number as VT_I4 is accepted below.
  EXPECT_EQ(item.Run(d(), 10, DISPATCH_PROPERTYGET), E_INVALIDARG);
  item.Arg(VI4(1));
  ASSERT_EQ(item.Run(d(), 10, DISPATCH_PROPERTYGET), S_OK);
  ASSERT_EQ(item.result.vt, VT_DISPATCH);
  EXPECT_EQ(item.result.pdispVal, d());

  Call e;
  ASSERT_EQ(e.Run(d(), DISPID_NEWENUM, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(e.result.vt, VT_UNKNOWN);
  // Drops only the test's reference. The widget still has the font and lets go of it when it is
  // destroyed.
  font->Release();
}

TEST_F(InvokeTest, MethodWithRetvalAndDefaultValue) {
  Call c;
  c.Arg(VI4(2)).Arg(VI4(3));
  ASSERT_EQ(c.Run(d(), 0x60020010, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(c.result.vt, VT_I4);
  EXPECT_EQ(c.result.lVal, 5);

  Call dflt;
  dflt.Arg(VI4(2));
  ASSERT_EQ(dflt.Run(d(), 0x60020010, DISPATCH_METHOD), S_OK);
  // The second parameter defaults to 1, so 2 + 1 = 3.
  EXPECT_EQ(dflt.result.lVal, 3);

  Call marker;  // a left-out argument in the middle of the list
  // The marker counts as an argument but carries no value, so the default applies again, with the
  // same result as leaving it out.
  marker.Arg(VI4(2)).Arg(VMissing());
  ASSERT_EQ(marker.Run(d(), 0x60020010, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(marker.result.lVal, 3);

  Call named;
  // Named arguments go by parameter position, so giving b before a changes nothing: 2 + 40 = 42.
  named.Named(1, VI4(40)).Named(0, VI4(2));
  ASSERT_EQ(named.Run(d(), 0x60020010, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(named.result.lVal, 42);

  // No result wanted: the retval is freed, not leaked.
  Call none;
  none.Arg(VBstr(u"x"));
  EXPECT_EQ(none.Run(d(), 6, DISPATCH_METHOD, /*withResult=*/false), S_OK);

  Call defaults;
  ASSERT_EQ(defaults.Run(d(), 12, DISPATCH_METHOD), S_OK);
  // With no arguments at all, each of the three parameters falls back on its declared default.
  EXPECT_EQ(Str(defaults.result.bstrVal), u"10,none,true");
}

TEST_F(InvokeTest, OptionalVariantArrivesAsTheMissingMarker) {
  Call c;
  c.Arg(VBstr(u"a"));
  ASSERT_EQ(c.Run(d(), 6, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(Str(c.result.bstrVal), u"a");
  // A left-out optional VARIANT has no default value. The method receives VT_ERROR with
  // DISP_E_PARAMNOTFOUND and can tell it from an empty variant that was passed on purpose.
  EXPECT_EQ(w->joinB.vt, VT_ERROR);
  EXPECT_EQ(w->joinB.scode, DISP_E_PARAMNOTFOUND);

  Call both;
  both.Arg(VBstr(u"a")).Arg(VBstr(u"b"));
  ASSERT_EQ(both.Run(d(), 6, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(Str(both.result.bstrVal), u"ab");
}

TEST_F(InvokeTest, ArgumentsAreCoercedToTheDeclaredTypes) {
  Call text;
  text.Arg(VBstr(u"42")).Arg(VI2(1));
  ASSERT_EQ(text.Run(d(), 0x60020010, DISPATCH_METHOD), S_OK);
  // The text "42" is converted to a number before the sum, so the result is 43 and not joined
  // text.
  EXPECT_EQ(text.result.lVal, 43);

  EXPECT_EQ(Call().Put(d(), 3, VI4(1)), S_OK);
  // Any nonzero number becomes VARIANT_TRUE, which is -1. Storing the 1 unchanged would fail a
  // comparison with it.
  EXPECT_EQ(w->visible, VARIANT_TRUE);
  EXPECT_EQ(Call().Put(d(), 3, VR8(0.0)), S_OK);
  EXPECT_EQ(w->visible, VARIANT_FALSE);

  EXPECT_EQ(Call().Put(d(), 4, VI2(10)), S_OK);
  EXPECT_EQ(w->shape, Shape_Star);
  Call shape;
  ASSERT_EQ(shape.Run(d(), 4, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(shape.result.vt, VT_I4);
  EXPECT_EQ(shape.result.lVal, 10);

  // A colour arrives as a signed long (system colours have the top bit set).
  EXPECT_EQ(Call().Put(d(), kDispidBackColor, VI4(static_cast<LONG>(0x80000005))), S_OK);
  // As a signed long the value is -2147483643. The bits must be kept; a range check for an
  // unsigned type would refuse it. Reading it back gives VT_UI4.
  EXPECT_EQ(w->backColor, 0x80000005u);
  Call color;
  ASSERT_EQ(color.Run(d(), kDispidBackColor, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(color.result.vt, VT_UI4);
  EXPECT_EQ(color.result.ulVal, 0x80000005u);

  // A by-reference argument is read through.
  LONG seven = 7;
  Call byref;
  byref.Arg(VRefI4(&seven)).Arg(VI4(1));
  ASSERT_EQ(byref.Run(d(), 0x60020010, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(byref.result.lVal, 8);

  Call mix;
  CY cy;
  // CY counts ten-thousandths, so this is 2.5. The widget must receive the scaled integer
  // unchanged.
  cy.int64 = 25000;
  VARIANT vcy;
  VariantInit(&vcy);
  vcy.vt = VT_CY;
  vcy.cyVal = cy;
  VARIANT vdate;
  VariantInit(&vdate);
  vdate.vt = VT_DATE;
  // The half is noon, so a conversion that drops the fraction would show.
  vdate.date = 36526.5;
  mix.Arg(VI4(-3)).Arg(VBstr(u"200")).Arg(VR8(1.5)).Arg(vdate).Arg(vcy).Arg(VDisp(d()));
  ASSERT_EQ(mix.Run(d(), 11, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(w->mixS, -3);
  EXPECT_EQ(w->mixB, 200);
  EXPECT_FLOAT_EQ(w->mixF, 1.5f);
  EXPECT_DOUBLE_EQ(w->mixD, 36526.5);
  EXPECT_EQ(w->mixC, 25000);
  EXPECT_EQ(w->mixObj, d());
}

TEST_F(InvokeTest, InterfaceArgumentsAreAskedForTheDeclaredInterface) {
  Call self;
  // The pointer passed is the widget's ICounter side, while the parameter is declared as
  // ITestBase. The invoker has to call QueryInterface; a plain cast would run through the wrong
  // vtable.
  self.Arg(VUnk(static_cast<ICounter*>(w)));
  ASSERT_EQ(self.Run(d(), 13, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(Str(self.result.bstrVal), u"w1");

  Call null;
  // Null is a valid object argument and reaches the method as null.
  null.Arg(VDisp(nullptr));
  ASSERT_EQ(null.Run(d(), 13, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(Str(null.result.bstrVal), u"none");

  auto* font = new FakeFont;  // no ITestBase
  Call other;
  other.Arg(VDisp(font));
  EXPECT_EQ(other.Run(d(), 13, DISPATCH_METHOD), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(other.argErr, 0u);
  // The failed query leaves no reference behind on the rejected object.
  EXPECT_EQ(font->refs, 1u);
  font->Release();
}

TEST_F(InvokeTest, InOutAndOutArgumentsReachTheCallersStorage) {
  VARIANT a = VI4(1), b = VBstr(u"two");
  Call swap;
  swap.Arg(VRef(&a)).Arg(VRef(&b));
  ASSERT_EQ(swap.Run(d(), 8, DISPATCH_METHOD), S_OK);
  // The method exchanged the contents of the caller's two variants. The string now belongs to a,
  // so a must be cleared although it started as a number.
  EXPECT_EQ(a.vt, VT_BSTR);
  EXPECT_EQ(Str(a.bstrVal), u"two");
  EXPECT_EQ(b.vt, VT_I4);
  VariantClear(&a);
  VariantClear(&b);

  LONG whole = -1;
  Call split;
  split.Arg(VR8(2.75)).Arg(VRefI4(&whole));
  ASSERT_EQ(split.Run(d(), 9, DISPATCH_METHOD), S_OK);
  // 2.75 is split into 2, written through the pointer, and 0.75, returned as the result.
  EXPECT_EQ(whole, 2);
  EXPECT_EQ(split.result.vt, VT_R8);
  EXPECT_DOUBLE_EQ(split.result.dblVal, 0.75);
}

// One call that must be refused, with the error it returns and the argument it blames.
struct BadCall {
  const char* what;
  DISPID id;
  WORD flags;
  // A function and not a list, so the variants and their strings are made when the case runs and
  // not during static initialisation.
  std::vector<VARIANT> (*args)();
  HRESULT hr;
  // An index into rgvarg, which holds the arguments in reverse. With two arguments, a bad first
  // one gives 1 and a bad second one gives 0.
  UINT argErr;  // 0xFFFFFFFF: not set
};

// The method 0x60020010 needs one argument and takes a second, so both none and three are a wrong
// count. A missing marker in first place has the right count but fails because that parameter is
// required.
const BadCall kBadCalls[] = {
    {"unknown DISPID", 777, DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; },
     DISP_E_MEMBERNOTFOUND, 0xFFFFFFFF},
    {"method called as a property", 0x60020010, DISPATCH_PROPERTYGET,
     [] { return std::vector<VARIANT>{VI4(1)}; }, DISP_E_MEMBERNOTFOUND, 0xFFFFFFFF},
    {"property read as a method only", 2, DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; },
     DISP_E_MEMBERNOTFOUND, 0xFFFFFFFF},
    {"too few arguments", 0x60020010, DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; },
     DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
    {"too many arguments", 0x60020010, DISPATCH_METHOD,
     [] { return std::vector<VARIANT>{VI4(1), VI4(2), VI4(3)}; }, DISP_E_BADPARAMCOUNT,
     0xFFFFFFFF},
    {"argument to a property get without one", DISPID_VALUE, DISPATCH_PROPERTYGET,
     [] { return std::vector<VARIANT>{VI4(1)}; }, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
    {"required argument left out", 0x60020010, DISPATCH_METHOD,
     [] { return std::vector<VARIANT>{VMissing(), VI4(1)}; }, DISP_E_PARAMNOTOPTIONAL, 1},
    {"text that is no number", 0x60020010, DISPATCH_METHOD,
     [] { return std::vector<VARIANT>{VI4(1), VBstr(u"abc")}; }, DISP_E_TYPEMISMATCH, 0},
    {"object for a number", 0x60020010, DISPATCH_METHOD,
     [] { return std::vector<VARIANT>{VUnk(nullptr), VI4(1)}; }, DISP_E_TYPEMISMATCH, 1},
    {"number for an object", 13, DISPATCH_METHOD, [] { return std::vector<VARIANT>{VI4(5)}; },
     DISP_E_TYPEMISMATCH, 0},
};

TEST_F(InvokeTest, BadCallsFailWithTheirCodeAndCallNothing) {
  for (const BadCall& b : kBadCalls) {
    Call c;
    for (VARIANT v : b.args()) c.Arg(v);
    EXPECT_EQ(c.Run(d(), b.id, b.flags), b.hr) << b.what;
    EXPECT_EQ(c.argErr, b.argErr) << b.what;
    // A refused call leaves the result empty, so the caller has nothing to free.
    EXPECT_EQ(c.result.vt, VT_EMPTY) << b.what;
  }
  Call named;  // a named argument that is no parameter
  named.Named(5, VI4(1));
  EXPECT_EQ(named.Run(d(), 0x60020010, DISPATCH_METHOD), DISP_E_PARAMNOTFOUND);
  // The only argument passed is at index 0. The number 5 is the parameter position asked for, not
  // the index reported.
  EXPECT_EQ(named.argErr, 0u);

  DISPPARAMS none{};
  EXPECT_EQ(d()->Invoke(2, IID_IWidget, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(InvokeTest, FailureWithErrorInfoFillsExcepInfo) {
  // Failure, facility 4 and code 0x201 make 0x80040201. The method builds this HRESULT from its
  // argument.
  const HRESULT expected = MAKE_HRESULT(1, 4, 0x201);
  Call c;
  c.Arg(VI4(0x201));
  ASSERT_EQ(c.Run(d(), 7, DISPATCH_METHOD), DISP_E_EXCEPTION);
  EXPECT_EQ(c.excep.scode, expected);
  // EXCEPINFO reports an error in either wCode or scode, and the unused one must be 0.
  EXPECT_EQ(c.excep.wCode, 0);
  EXPECT_EQ(Str(c.excep.bstrDescription), u"the widget failed");
  EXPECT_EQ(Str(c.excep.bstrSource), u"Lr.Widget");
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken into EXCEPINFO

  // Without EXCEPINFO the caller gets the HRESULT and the error info stays.
  Call plain;
  plain.Arg(VI4(0x201));
  // There is nowhere to put the details, so Invoke returns the method's own HRESULT in place of
  // DISP_E_EXCEPTION and leaves the error info for the caller to fetch.
  ASSERT_EQ(plain.Run(d(), 7, DISPATCH_METHOD, true, /*withExcep=*/false), expected);
  ASSERT_EQ(GetErrorInfo(0, &left), S_OK);
  BSTR desc = nullptr;
  left->GetDescription(&desc);
  EXPECT_EQ(Str(desc), u"the widget failed");
  SysFreeString(desc);
  left->Release();
}

TEST_F(InvokeTest, ExceptionFromAMethodDoesNotLeaveInvoke) {
  Call c;
  c.Arg(VI4(1000));
  // The argument 1000 makes the method throw. Invoke must turn the exception into an HRESULT and a
  // description, since a C++ exception may not cross a COM call.
  ASSERT_EQ(c.Run(d(), 7, DISPATCH_METHOD), DISP_E_EXCEPTION);
  EXPECT_EQ(c.excep.scode, E_ABORT);
  EXPECT_EQ(Str(c.excep.bstrDescription), u"thrown");
}

TEST_F(InvokeTest, FailureWithoutErrorInfoIgnoresStaleErrorInfo) {
  // Plants error info from an unrelated failure. If Invoke did not discard it before the call, its
  // text would be reported as the cause of the next error.
  lr::ReportError(u"old", u"an earlier error", IID_IWidget, E_FAIL);
  Call c;
  // A negative argument makes the method fail without setting error info. With no details to
  // report, the plain HRESULT comes back and not DISP_E_EXCEPTION.
  c.Arg(VI4(-0x202));
  EXPECT_EQ(c.Run(d(), 7, DISPATCH_METHOD), MAKE_HRESULT(1, 4, 0x202));
  EXPECT_EQ(c.excep.bstrDescription, nullptr);

  Call ok;
  ok.Arg(VI4(0));
  EXPECT_EQ(ok.Run(d(), 7, DISPATCH_METHOD), S_OK);
  // The method has no return value, so even a successful call leaves the result empty.
  EXPECT_EQ(ok.result.vt, VT_EMPTY);
}

}  // namespace
