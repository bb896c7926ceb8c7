// The generated header's shape, the tables, and the ITypeInfo and class
// information built over them.
#include <gtest/gtest.h>

#include <type_traits>

#include "widget.h"

namespace {

// Compares exact types with no conversions applied, so a generated parameter of SHORT where LONG
// was declared stops the build instead of failing a test at run time.
template <class A, class B>
constexpr bool kSame = std::is_same_v<A, B>;

// Interfaces: abstract, derived as declared, not deletable through the
// interface, methods with the declared C++ signatures.
static_assert(std::is_base_of_v<ITestBase, IWidget> && std::is_base_of_v<IDispatch, ITestBase>);
// ICounter has to sit directly on the three IUnknown methods. Deriving it from IDispatch would
// push its first method four slots further down the vtable, and the oVft check at the end of this
// file would no longer hold.
static_assert(std::is_base_of_v<IUnknown, ICounter> && !std::is_base_of_v<IDispatch, ICounter>);
// An interface that is not destructible cannot be deleted through an IWidget pointer. The code
// does not compile, which leaves Release as the way to end an object's life.
static_assert(std::is_abstract_v<IWidget> && !std::is_destructible_v<IWidget>);
static_assert(std::is_base_of_v<IDispatch, DWidgetEvents>);
// These comparisons also pin where a method is declared. The address of an inherited method has
// the base class in its type, so get_Name must belong to IWidget itself to match.
static_assert(kSame<decltype(&IWidget::get_Name), HRESULT (IWidget::*)(BSTR*)>);
static_assert(kSame<decltype(&IWidget::put_Shape), HRESULT (IWidget::*)(WidgetShape)>);
static_assert(kSame<decltype(&IWidget::putref_Font), HRESULT (IWidget::*)(IFontDisp*)>);
static_assert(kSame<decltype(&IWidget::get_Item), HRESULT (IWidget::*)(VARIANT, IWidget**)>);
static_assert(kSame<decltype(&IWidget::Swap), HRESULT (IWidget::*)(VARIANT*, VARIANT*)>);
static_assert(kSame<decltype(&IWidget::Mix), HRESULT (IWidget::*)(SHORT, BYTE, FLOAT, DATE, CY,
                                                                   IDispatch*, BSTR*)>);
static_assert(kSame<decltype(&IWidget::get_BackColor), HRESULT (IWidget::*)(OLE_COLOR*)>);
static_assert(kSame<decltype(&IWidgetEvents::Moved), HRESULT (IWidgetEvents::*)(LONG, WidgetShape,
                                                                                 IWidget*)>);
// The fixed size of 4 lets the enum travel in the same space as a LONG.
static_assert(sizeof(WidgetShape) == 4 && Shape_Square == 1 && Shape_Star == 10 &&
              Shape_Last == 11);

// GoogleTest's fatal ASSERT macros need a void function, so a parse failure is recorded here as
// non-fatal, with the text shown, and the caller goes on to compare whatever g holds.
GUID Guid(const char* text) {
  GUID g{};
  EXPECT_TRUE(GuidFromString(std::string(text), &g)) << text;
  return g;
}

TEST(Tables, GuidsAndIidTraits) {
  EXPECT_EQ(__uuidof(IWidget), Guid("{9B9ECA7E-36D0-4622-A25E-A3EBCFB5B9EC}"));
  EXPECT_EQ(__uuidof(DWidgetEvents), DIID_DWidgetEvents);
  EXPECT_EQ(DIID_DWidgetEvents, Guid("{460ABB40-6337-4B88-8B13-D0E9B27C3751}"));
  EXPECT_EQ(CLSID_Widget, Guid("{C6FA51E9-E529-4C47-B196-41EE59A3077E}"));
  EXPECT_EQ(LIBID_DispTestLib, Guid("{F95AE6D9-7F40-4D05-90DB-39FDB91AD118}"));
  // Addresses are compared, not contents: the trait must lead to the one generated table. Later
  // checks compare table addresses in the same way.
  EXPECT_EQ(&lr::TypeInfoOf<IWidget>(), &TypeInfo_IWidget);
}

TEST(Tables, InterfacesMembersAndIds) {
  const lr::TypeInfoData& t = TypeInfo_IWidget;
  EXPECT_EQ(t.kind, TKIND_DISPATCH);
  EXPECT_TRUE(t.typeFlags & TYPEFLAG_FDUAL);
  ASSERT_EQ(t.cImpls, 1u);
  EXPECT_EQ(t.impls[0].type, &TypeInfo_ITestBase);
  EXPECT_NE(t.invoke, nullptr);
  EXPECT_EQ(t.lib, &TypeLib_DispTestLib);

  // FindMember needs both the id and the invoke kind, because the accessors of a property share
  // one id.
  const lr::MemberInfo* add = lr::FindMember(t, 0x60020010, INVOKE_FUNC);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(std::u16string(add->name), u"Add");
  // The table counts the retval as a parameter, giving a, b and sum. The type information built
  // over it reports two for the same method, as DualInterfaceInItsDispatchForm checks.
  ASSERT_EQ(add->cParams, 3u);
  EXPECT_EQ(add->params[1].flags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
  EXPECT_EQ(add->params[2].flags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  EXPECT_EQ(add->params[2].vt, VT_BYREF | VT_I4);

  const lr::TypeInfoData* owner = nullptr;
  // The search starts at IWidget and goes on into its base, and owner receives the table that
  // really holds the member. Id 1001 is therefore found, but owned by ITestBase.
  const lr::MemberInfo* tag = lr::FindMember(t, 1001, INVOKE_PROPERTYGET, &owner);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(owner, &TypeInfo_ITestBase);
  EXPECT_EQ(std::u16string(tag->helpString), u"The tag");
  // Tag can be read but not written, so the same id with the put kind finds nothing.
  EXPECT_EQ(lr::FindMember(t, 1001, INVOKE_PROPERTYPUT), nullptr);

  // Font is assigned by reference, so its setter is listed under the putref kind and not the plain
  // put.
  const lr::MemberInfo* font = lr::FindMember(t, -512, INVOKE_PROPERTYPUTREF);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::u16string(font->params[0].typeName), u"IFontDisp*");
  const lr::MemberInfo* about = lr::FindMember(t, -552, INVOKE_FUNC);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->flags, FUNCFLAG_FHIDDEN);

  // An interface over IUnknown: vtable form, no invoker, automatic DISPIDs.
  EXPECT_EQ(TypeInfo_ICounter.kind, TKIND_INTERFACE);
  EXPECT_EQ(TypeInfo_ICounter.invoke, nullptr);
  EXPECT_EQ(TypeInfo_ICounter.members[0].id, 0x60010000);
  // IDispatch-derived, not dual: vtable form with an invoker.
  EXPECT_EQ(TypeInfo_IWidgetEvents.kind, TKIND_INTERFACE);
  EXPECT_NE(TypeInfo_IWidgetEvents.invoke, nullptr);
}

TEST(Tables, DispinterfaceCoclassEnumModuleAndLibrary) {
  const lr::TypeInfoData& ev = TypeInfo_DWidgetEvents;
  EXPECT_EQ(ev.kind, TKIND_DISPATCH);
  // A dispinterface has no vtable methods of its own to call, so its table carries no invoker.
  EXPECT_EQ(ev.invoke, nullptr);
  ASSERT_EQ(ev.cMembers, 5u);  // Level get and put, three events
  // A property takes one row per accessor. Level fills rows 0 and 1, the events rows 2 to 4, and
  // members[3] is the second event.
  EXPECT_EQ(ev.members[0].invkind, INVOKE_PROPERTYGET);
  EXPECT_EQ(ev.members[1].invkind, INVOKE_PROPERTYPUT);
  EXPECT_EQ(ev.members[3].id, 0x60020001);
  EXPECT_EQ(ev.members[3].result, VT_VOID);
  EXPECT_EQ(ev.members[3].params[1].vt, VT_BYREF | VT_VARIANT);

  const lr::TypeInfoData& cc = TypeInfo_Widget;
  EXPECT_EQ(cc.kind, TKIND_COCLASS);
  EXPECT_EQ(cc.typeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  // The default flag applies separately to each direction: entry 0 is the default incoming
  // interface, entry 2 the default source. Entry 3 is a source without being the default, so
  // DefaultSource must pass over it.
  ASSERT_EQ(cc.cImpls, 4u);
  EXPECT_EQ(cc.impls[0].flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(cc.impls[1].flags, 0);
  EXPECT_EQ(cc.impls[2].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  EXPECT_EQ(cc.impls[3].flags, IMPLTYPEFLAG_FSOURCE);
  EXPECT_EQ(lr::DefaultSource(cc), &TypeInfo_DWidgetEvents);

  ASSERT_EQ(TypeInfo_WidgetShape.cItems, 4u);
  EXPECT_EQ(TypeInfo_WidgetShape.items[3].value, 11);
  EXPECT_EQ(TypeInfo_WidgetMod.kind, TKIND_MODULE);
  EXPECT_EQ(std::u16string(TypeInfo_WidgetMod.members[0].name), u"workaround");

  const lr::TypeLibData& lib = TypeLib_DispTestLib;
  EXPECT_EQ(lib.majorVersion, 1);
  EXPECT_EQ(lib.minorVersion, 2);
  EXPECT_EQ(std::u16string(lib.helpString), u"Dispatch test library");
  EXPECT_EQ(lib.cTypes, 8u);
  EXPECT_EQ(lr::FindType(lib, CLSID_Widget), &TypeInfo_Widget);
  // An id that no type in the library carries gives null, not a fallback entry.
  EXPECT_EQ(lr::FindType(lib, GUID_NULL), nullptr);
}

// Each test gets a new widget whose count starts at 1. The final Release must reach 0, so a test
// or type information object that keeps a reference to the widget fails in TearDown.
class TypeInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { w = new Widget; }
  void TearDown() override { EXPECT_EQ(w->Release(), 0u); }
  Widget* w = nullptr;
};

// The unwanted outputs are passed as null. The returned BSTR belongs to the caller, so it is
// copied and then freed. If the call fails, name stays null and the result is an empty string.
std::u16string Name(ITypeInfo* ti, MEMBERID id) {
  BSTR name = nullptr;
  EXPECT_EQ(ti->GetDocumentation(id, &name, nullptr, nullptr, nullptr), S_OK);
  std::u16string s = Str(name);
  SysFreeString(name);
  return s;
}

TEST_F(TypeInfoTest, DualInterfaceInItsDispatchForm) {
  UINT count = 0;
  ASSERT_EQ(w->Disp()->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // Starting from a non-null value proves that a failing GetTypeInfo clears its output; a pointer
  // that began as null would pass either way.
  ITypeInfo* bad = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(w->Disp()->GetTypeInfo(1, 0, &bad), DISP_E_BADINDEX);
  EXPECT_EQ(bad, nullptr);

  ITypeInfo* ti = nullptr;
  ASSERT_EQ(w->Disp()->GetTypeInfo(0, 0, &ti), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_IWidget);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // The dispatch form is flat: the function count includes the inherited members, and function
  // indexes run through the base first.
  EXPECT_EQ(attr->cFuncs, TypeInfo_ITestBase.cMembers + TypeInfo_IWidget.cMembers);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 2);
  ti->ReleaseTypeAttr(attr);

  // Base members first; the retval becomes the result.
  FUNCDESC* fd = nullptr;
  ASSERT_EQ(ti->GetFuncDesc(0, &fd), S_OK);
  EXPECT_EQ(fd->memid, 1001);
  EXPECT_EQ(fd->invkind, INVOKE_PROPERTYGET);
  EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
  // In the table get_Tag has a single BSTR* retval. The dispatch form drops it from the parameters
  // and reports the type it points to, VT_BSTR, as the result.
  EXPECT_EQ(fd->cParams, 0);
  EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_BSTR);
  ti->ReleaseFuncDesc(fd);
  // The twelve are six properties with two accessors each: Name, Count, Visible, Shape, Font and
  // BackColor. Add is thus at index 14.
  UINT addIndex = 2 + 12;  // after ITestBase's two and twelve property accessors
  ASSERT_EQ(ti->GetFuncDesc(addIndex, &fd), S_OK);
  EXPECT_EQ(fd->memid, 0x60020010);
  EXPECT_EQ(fd->cParams, 2);
  EXPECT_EQ(fd->cParamsOpt, 1);
  EXPECT_EQ(fd->lprgelemdescParam[1].paramdesc.wParamFlags,
            PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
  EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_I4);
  ti->ReleaseFuncDesc(fd);
  EXPECT_EQ(ti->GetFuncDesc(1000, &fd), TYPE_E_ELEMENTNOTFOUND);

  BSTR names[4] = {};
  UINT got = 0;
  ASSERT_EQ(ti->GetNames(0x60020010, names, 4, &got), S_OK);
  // The method name comes first, then the parameters without the retval, which makes three strings
  // for Add. The caller owns them and frees them below.
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(Str(names[0]), u"Add");
  EXPECT_EQ(Str(names[2]), u"b");
  for (UINT i = 0; i < got; ++i) SysFreeString(names[i]);
  EXPECT_EQ(ti->GetNames(4242, names, 4, &got), TYPE_E_ELEMENTNOTFOUND);

  EXPECT_EQ(Name(ti, MEMBERID_NIL), u"IWidget");
  EXPECT_EQ(Name(ti, 1001), u"Tag");
  BSTR doc = nullptr;
  ASSERT_EQ(ti->GetDocumentation(1001, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Str(doc), u"The tag");
  SysFreeString(doc);

  // The lower-case spelling still finds Count, because names are matched without regard to case.
  // The cast is needed as LPOLESTR is not const.
  LPOLESTR lookup[] = {const_cast<LPOLESTR>(u"count")};
  MEMBERID id = 0;
  EXPECT_EQ(ti->GetIDsOfNames(lookup, 1, &id), S_OK);
  EXPECT_EQ(id, 2);

  // Invoke on an instance pointer of the interface.
  DISPPARAMS none{};
  VARIANT r;
  VariantInit(&r);
  // The instance is passed as an untyped pointer, so the cast to IWidget must happen here. Widget
  // has several bases, and no adjustment is possible once the type is lost. DISPID_VALUE reads the
  // default property, Name.
  ASSERT_EQ(ti->Invoke(static_cast<IWidget*>(w), DISPID_VALUE, DISPATCH_PROPERTYGET, &none, &r,
                       nullptr, nullptr),
            S_OK);
  EXPECT_EQ(Str(r.bstrVal), u"first");
  VariantClear(&r);

  ITypeComp* comp = nullptr;
  EXPECT_EQ(ti->GetTypeComp(&comp), E_NOTIMPL);
  // Zero shows that none of the calls above left an extra reference on the type information.
  EXPECT_EQ(ti->Release(), 0u);
}

TEST_F(TypeInfoTest, ClassInfoLeadsToTheEventInterfaces) {
  IProvideClassInfo2* pci = nullptr;
  ASSERT_EQ(w->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&pci)), S_OK);
  GUID g{};
  ASSERT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
  EXPECT_EQ(g, DIID_DWidgetEvents);
  EXPECT_EQ(pci->GetGUID(2, &g), E_INVALIDARG);

  ITypeInfo* cls = nullptr;
  ASSERT_EQ(pci->GetClassInfo(&cls), S_OK);
  // The class information is used after its provider is released, so it must hold its own
  // reference and not lean on pci.
  pci->Release();
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->guid, CLSID_Widget);
  EXPECT_EQ(attr->cImplTypes, 4);
  cls->ReleaseTypeAttr(attr);

  // Find the default source as a host does, and read its event names.
  ITypeInfo* events = nullptr;
  // The exact comparison of flags rejects entry 0, which is default but no source, and entry 3,
  // which is a source but not default. Entry 2 matches, and setting events ends the loop.
  for (UINT i = 0; i < 4 && !events; ++i) {
    INT flags = 0;
    ASSERT_EQ(cls->GetImplTypeFlags(i, &flags), S_OK);
    if (flags == (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) {
      HREFTYPE href = 0;
      ASSERT_EQ(cls->GetRefTypeOfImplType(i, &href), S_OK);
      ASSERT_EQ(cls->GetRefTypeInfo(href, &events), S_OK);
    }
  }
  ASSERT_NE(events, nullptr);
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, DIID_DWidgetEvents);
  EXPECT_EQ(attr->cFuncs, 5);
  events->ReleaseTypeAttr(attr);
  EXPECT_EQ(Name(events, 0x60020002), u"Moved");
  EXPECT_EQ(events->Release(), 0u);

  // A vtable interface: every parameter, HRESULT result, its vtable slot.
  ITypeInfo* counter = nullptr;
  // The 1 is used directly as a reference handle, without GetRefTypeOfImplType. This relies on a
  // coclass's handles being its entry indexes: 1 is ICounter, and 4 is just past the end and fails
  // below.
  ASSERT_EQ(cls->GetRefTypeInfo(1, &counter), S_OK);
  FUNCDESC* fd = nullptr;
  ASSERT_EQ(counter->GetFuncDesc(0, &fd), S_OK);
  EXPECT_EQ(fd->funckind, FUNC_PUREVIRTUAL);
  // Unlike the dispatch form, the vtable form keeps the retval as a parameter. The LONG* of Next
  // appears as VT_PTR to VT_I4, and the result is the HRESULT.
  EXPECT_EQ(fd->cParams, 1);
  EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.vt, VT_PTR);
  EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_I4);
  EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_HRESULT);
  // Slots 0 to 2 are QueryInterface, AddRef and Release, so the first own method is at slot 3,
  // which is byte 24 with 8-byte pointers.
  EXPECT_EQ(fd->oVft, static_cast<SHORT>(3 * sizeof(void*)));
  counter->ReleaseFuncDesc(fd);
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(cls->GetRefTypeInfo(4, &counter), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(cls->Release(), 0u);
}

}  // namespace
