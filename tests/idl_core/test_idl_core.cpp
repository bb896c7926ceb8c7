// The core library's generated type library: the published identifiers,
// the DISPIDs and member kinds that late-bound callers and event sinks rely
// on, the shape of the event interfaces and the Schema coclass, and the C++
// declarations that the implementers build on.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "com/dispatch.h"
#include "com/types.h"
#include "lr_i.h"

namespace {

// A null pointer becomes an empty string, so a member without a name shows up as a failed
// comparison instead of a crash. Wrapping both sides in U16 also makes EXPECT_EQ compare the
// characters; two bare char16_t pointers would be compared by address.
std::u16string U16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
// Each UTF-16 unit is cut down to one char, which is right only for ASCII text. That is enough
// here because the result goes into failure messages and is never compared. Null gives an empty
// string.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

// ---------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------

struct GuidCase {
  // Printed when a row fails; it takes no part in the comparison.
  const char* name;
  // A pointer to the library's own constant, so the row checks the very object that callers link
  // against.
  const GUID* guid;
  // The braced form with upper-case hex digits. The comparison is exact, so lower-case digits or
  // missing braces would fail the row.
  const char* text;
};

// The texts are written out by hand, independently of the declarations in lr_i.h, so a changed
// identifier there fails here. Not every identifier has a row: CLSID_Tables and
// IID_IColumnSelector, for example, appear only in the AllIdentifiersDistinct list, which does not
// pin their values.
const GuidCase kGuids[] = {
    {"LIBID_LrLib", &LIBID_LrLib, "{3114975E-5541-4A9B-9880-A4B5B27ABC27}"},
    {"CLSID_Schema", &CLSID_Schema, "{5A3D8E94-8486-4A89-9467-3D34F552DA0C}"},
    {"CLSID_SchemaProp", &CLSID_SchemaProp, "{FB0FF9D2-D881-41AF-A3A3-9F742001CC86}"},
    {"CLSID_SchemaProp2", &CLSID_SchemaProp2, "{4F74B12B-D9E2-4750-9B32-99EF9E3D5A6C}"},
    {"CLSID_FunctionDef", &CLSID_FunctionDef, "{3EFFBD21-CFA1-44E0-8D48-E8212A2C7EE4}"},
    {"CLSID_FunctionDefs", &CLSID_FunctionDefs, "{372BB2F9-34B2-421B-81D9-1EA63282F2D8}"},
    {"CLSID_Function", &CLSID_Function, "{1FE1469F-2203-4086-B557-62CCD2EB6E1C}"},
    {"CLSID_Operands", &CLSID_Operands, "{1CDB8FF0-BB78-46DA-B59C-039FAEC7A5B0}"},
    {"CLSID_Operand", &CLSID_Operand, "{B9067D12-B5AB-4650-B448-5D94A9645BF6}"},
    {"IID_ISchema", &IID_ISchema, "{197EE7A8-199D-496A-85BD-360F320C807C}"},
    {"DIID_DISchemaEvents", &DIID_DISchemaEvents, "{864655C1-CA96-4A25-92E9-0EA9CF3441EF}"},
    {"IID_ISchemaEvents", &IID_ISchemaEvents, "{A827D991-601F-4470-8B3D-5E7B259F6ACF}"},
    {"IID_IXMLBasedObj", &IID_IXMLBasedObj, "{8DEA6781-72F1-49FC-A20D-7F9840BC4D77}"},
    {"IID_ITables", &IID_ITables, "{0BDA2072-D7B0-467D-894F-B419324DB58B}"},
    {"IID_ITable", &IID_ITable, "{831B430A-11AA-470E-A86D-F0AC63D225B5}"},
    {"IID_IColumns", &IID_IColumns, "{5688FEA3-8AC1-4A7B-87C4-62CA73181DBE}"},
    {"IID_IColumn", &IID_IColumn, "{06DB5ECA-1612-490F-B719-4862E7A17367}"},
    {"IID_IKeys", &IID_IKeys, "{EB5C862A-D6FF-437B-AECC-00A7CE96E9AE}"},
    {"IID_IKey", &IID_IKey, "{F334BDC1-DBDB-4174-B8CD-BDBC93AF1C9A}"},
    {"IID_ILTables", &IID_ILTables, "{F8E6D18E-EF5C-4D9D-AC8D-DDEBAFD6EA06}"},
    {"IID_ILTable", &IID_ILTable, "{FC17C643-EADE-417F-91D2-35A5E995266E}"},
    {"IID_ILColumns", &IID_ILColumns, "{3574519E-3F09-49F5-A951-AF909D54AC60}"},
    {"IID_ILColumn", &IID_ILColumn, "{F5C15745-D2CE-45AD-A1F4-A8160A52612F}"},
    {"IID_IQuery", &IID_IQuery, "{33E66696-F7A0-4D05-81EA-3A91512484FB}"},
    {"IID_ISelectedColumns", &IID_ISelectedColumns, "{9141046C-6489-4BF4-804C-44614E3870BA}"},
    {"IID_IFunctionDefs", &IID_IFunctionDefs, "{FE37CAA5-7CE4-4856-BCF1-D2EE813F1392}"},
    {"IID_IFunctionDef", &IID_IFunctionDef, "{BF673A10-AC98-423C-B27A-3367F282C8A7}"},
    {"IID_IFunction", &IID_IFunction, "{66D2A1DF-A4A4-492E-AE84-BA680F0D623A}"},
    {"IID_IOperands", &IID_IOperands, "{E332DC1C-D5E5-4808-86BC-BA2B0D697952}"},
    {"IID_IOperand", &IID_IOperand, "{2F5AAB42-16D5-4B41-B2F2-1A59156C90CF}"},
};

// EXPECT rather than ASSERT lets the loop run on, so one run reports every identifier that
// differs.
TEST(IdlCoreIds, PublishedIdentifiersMatch) {
  for (const GuidCase& c : kGuids) {
    EXPECT_EQ(GuidToUtf8(*c.guid), c.text) << c.name;
  }
}

// Ties the C++ type to its IID constant, which the text table cannot do: a type carrying another
// interface's identifier would pass there and fail here. For IColumnSelector only this agreement
// is checked, not the value itself.
TEST(IdlCoreIds, UuidofNamesTheInterfaceIid) {
  EXPECT_EQ(__uuidof(ISchema), IID_ISchema);
  EXPECT_EQ(__uuidof(ISchemaEvents), IID_ISchemaEvents);
  EXPECT_EQ(__uuidof(IOperand), IID_IOperand);
  EXPECT_EQ(__uuidof(IColumnSelector), IID_IColumnSelector);
}

TEST(IdlCoreIds, AllIdentifiersDistinct) {
  // This list is kept by hand; a new identifier takes part in the check only once it is added
  // here.
  const std::vector<const GUID*> ids = {
      &LIBID_LrLib, &CLSID_Schema, &CLSID_SchemaProp, &CLSID_SchemaProp2, &CLSID_Tables,
      &CLSID_Table, &CLSID_Columns, &CLSID_Column, &CLSID_Keys, &CLSID_Key, &CLSID_LTables,
      &CLSID_LTable, &CLSID_LColumns, &CLSID_LColumn, &CLSID_Query, &CLSID_SelectedColumns,
      &CLSID_FunctionDefs, &CLSID_FunctionDef, &CLSID_Function, &CLSID_Operands,
      &CLSID_Operand, &CLSID_ColumnSelector, &CLSID_FuncSelector, &IID_IColumnSelector,
      &IID_IFuncSelector, &IID_ISchema, &IID_ISchemaEvents, &DIID_DISchemaEvents,
      &IID_IXMLBasedObj, &IID_ITables, &IID_ITable, &IID_IColumns, &IID_IColumn, &IID_IKeys,
      &IID_IKey, &IID_ILTables, &IID_ILTable, &IID_ILColumns, &IID_ILColumn, &IID_IQuery,
      &IID_ISelectedColumns, &IID_IFunctionDefs, &IID_IFunctionDef, &IID_IFunction,
      &IID_IOperands, &IID_IOperand};
  // The inner loop starts at i + 1, so no identifier meets itself and each pair is compared once:
  // 46 entries make 46 * 45 / 2 = 1035 comparisons. The message gives both positions, which point
  // to the two entries in the list above.
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j)
      EXPECT_NE(*ids[i], *ids[j]) << GuidToUtf8(*ids[i]) << " at " << i << " and " << j;
}

// ---------------------------------------------------------------------------
// DISPIDs and member kinds, as IDispatch sees them
// ---------------------------------------------------------------------------

struct MemberCase {
  // Only a label for failure messages; the lookup goes through info, so the two must be kept in
  // step by hand.
  const char* type;
  // Where the search starts. It may be a derived interface whose member is declared in its base,
  // as in the ITable row for DISPID 1001.
  const lr::TypeInfoData* info;
  DISPID id;
  // Part of the key, because the get and the put of a property share one DISPID: ILTable has
  // Selected under 8 twice, once for each kind.
  WORD invkind;
  const char16_t* name;
  // A plain property get therefore counts 1, and ITables' Item counts 2, the index and the result.
  // A property put counts its new value, also 1.
  UINT cParams;  // including the [out, retval]
};

// A selection from each interface, not the full member list. Event ids count up from 0x60020000 in
// declaration order, so ObjectChanging, the third event, has 0x60020002 and Format, the sixth, has
// 0x60020005.
const MemberCase kMembers[] = {
    // the base of every model interface, seen through a derived one
    {"ITable", &lr::TypeInfoOf<ITable>(), 1001, INVOKE_PROPERTYGET, u"node", 1},
    {"IOperand", &lr::TypeInfoOf<IOperand>(), 1005, INVOKE_PROPERTYGET, u"Schema", 1},
    {"ILColumn", &lr::TypeInfoOf<ILColumn>(), 1006, INVOKE_FUNC, u"setAttribute", 2},
    {"IQuery", &lr::TypeInfoOf<IQuery>(), 1007, INVOKE_FUNC, u"getAttribute", 2},
    // the Schema control
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 2, INVOKE_FUNC, u"load", 1},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 5, INVOKE_PROPERTYGET, u"Schema", 1},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 11, INVOKE_FUNC, u"Generate", 4},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 12, INVOKE_FUNC, u"GetObject", 2},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 15, INVOKE_FUNC, u"CreateFuncSelector", 1},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 21, INVOKE_PROPERTYPUT, u"IdDelimiter", 1},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 26, INVOKE_PROPERTYGET, u"JoinType", 1},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 27, INVOKE_FUNC, u"ResetFunctionDefs", 0},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), 32, INVOKE_PROPERTYPUT, u"UseQualifiedColumns", 1},
    {"ISchema", &lr::TypeInfoOf<ISchema>(), -552, INVOKE_FUNC, u"About", 0},
    // catalogue and linked tables
    {"ITables", &lr::TypeInfoOf<ITables>(), 2, INVOKE_PROPERTYGET, u"Item", 2},
    {"IColumns", &lr::TypeInfoOf<IColumns>(), 1, INVOKE_PROPERTYGET, u"Item", 2},
    {"ITable", &lr::TypeInfoOf<ITable>(), 6, INVOKE_FUNC, u"GetForeignKeyForTable", 2},
    {"IColumn", &lr::TypeInfoOf<IColumn>(), 5, INVOKE_PROPERTYPUT, u"ADOType", 1},
    {"IKey", &lr::TypeInfoOf<IKey>(), 4, INVOKE_PROPERTYGET, u"RelatedTable", 1},
    {"ILTable", &lr::TypeInfoOf<ILTable>(), 8, INVOKE_PROPERTYPUT, u"Selected", 1},
    {"ILTable", &lr::TypeInfoOf<ILTable>(), 13, INVOKE_PROPERTYGET, u"InFromClause", 1},
    {"ILColumn", &lr::TypeInfoOf<ILColumn>(), 8, INVOKE_PROPERTYPUT, u"SortType", 1},
    {"ILColumn", &lr::TypeInfoOf<ILColumn>(), 12, INVOKE_PROPERTYGET, u"dispNameFull", 1},
    // query, conditions, operands, definitions
    {"IQuery", &lr::TypeInfoOf<IQuery>(), 5, INVOKE_FUNC, u"CreateFunction", 2},
    {"IQuery", &lr::TypeInfoOf<IQuery>(), 9, INVOKE_PROPERTYGET, u"SQL", 1},
    {"ISelectedColumns", &lr::TypeInfoOf<ISelectedColumns>(), 4, INVOKE_FUNC, u"Clear", 0},
    {"IFunctionDefs", &lr::TypeInfoOf<IFunctionDefs>(), 3, INVOKE_FUNC, u"load", 2},
    {"IFunctionDef", &lr::TypeInfoOf<IFunctionDef>(), 6, INVOKE_PROPERTYPUT, u"DisplayName", 1},
    {"IFunction", &lr::TypeInfoOf<IFunction>(), 3, INVOKE_PROPERTYGET, u"Inverted", 1},
    {"IFunction", &lr::TypeInfoOf<IFunction>(), 5, INVOKE_PROPERTYPUT, u"Definition", 1},
    {"IFunction", &lr::TypeInfoOf<IFunction>(), 10, INVOKE_FUNC, u"Clear", 0},
    {"IOperands", &lr::TypeInfoOf<IOperands>(), 3, INVOKE_FUNC, u"Add", 1},
    {"IOperand", &lr::TypeInfoOf<IOperand>(), 5, INVOKE_PROPERTYPUT, u"Index", 1},
    {"IOperand", &lr::TypeInfoOf<IOperand>(), 12, INVOKE_PROPERTYGET, u"IsEmpty", 1},
    {"IOperand", &lr::TypeInfoOf<IOperand>(), 14, INVOKE_PROPERTYGET, u"AllowedKinds", 1},
    // selectors
    {"IColumnSelector", &lr::TypeInfoOf<IColumnSelector>(), 1, INVOKE_FUNC, u"Popup", 8},
    {"IColumnSelector", &lr::TypeInfoOf<IColumnSelector>(), -512, INVOKE_PROPERTYPUTREF,
     u"Font", 1},
    {"IFuncSelector", &lr::TypeInfoOf<IFuncSelector>(), 1, INVOKE_FUNC, u"Popup", 9},
    {"IFuncSelector", &lr::TypeInfoOf<IFuncSelector>(), 2, INVOKE_FUNC, u"SetColors", 4},
    // events
    {"ISchemaEvents", &lr::TypeInfoOf<ISchemaEvents>(), 0x60020002, INVOKE_FUNC,
     u"ObjectChanging", 5},
    {"DISchemaEvents", &TypeInfo_DISchemaEvents, 0x60020000, INVOKE_FUNC, u"SchemaLoaded", 0},
    {"DISchemaEvents", &TypeInfo_DISchemaEvents, 0x60020005, INVOKE_FUNC, u"Format", 3},
};

// Late-bound callers may have these numbers compiled in, so a renumbered member breaks them even
// when its name stays the same.
TEST(IdlCoreDispids, MembersAnswerTheirDispids) {
  for (const MemberCase& c : kMembers) {
    const lr::MemberInfo* m = lr::FindMember(*c.info, c.id, c.invkind);
    // The pointer is read on the next lines, so a missing member has to end the test here; the
    // rows after it are then not checked in that run.
    ASSERT_NE(m, nullptr) << c.type << " DISPID " << c.id;
    EXPECT_EQ(U16(m->name), U16(c.name)) << c.type << " DISPID " << c.id;
    // A wrong count means the type information no longer describes the method's real argument
    // list.
    EXPECT_EQ(m->cParams, c.cParams) << c.type << " DISPID " << c.id;
  }
}

// Names are found without regard to case; a name of the base interface is
// found through every model interface.
TEST(IdlCoreDispids, NamesResolveToDispids) {
  // The rows cover both rules: "constbooltrue" is written in lower case on purpose, and OID,
  // looked up through IOperand, has an id from the base interface's range of 1001 to 1007.
  struct NameCase {
    const lr::TypeInfoData* info;
    const char16_t* name;
    DISPID id;
  } cases[] = {
      {&lr::TypeInfoOf<ISchema>(), u"CreateColumnSelector", 14},
      {&lr::TypeInfoOf<ISchema>(), u"constbooltrue", 28},
      {&lr::TypeInfoOf<IOperand>(), u"OID", 1003},
      {&lr::TypeInfoOf<ILTable>(), u"RootLTable", 9},
      {&lr::TypeInfoOf<IQuery>(), u"SQLorder", 13},
  };
  for (const auto& c : cases) {
    // LPOLESTR points to writable characters, so the constant name is copied into a string whose
    // data() can be passed without a cast. The copy must outlive the call below.
    std::u16string name = c.name;
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    // IID_NULL fills the reserved interface argument, as in IDispatch::GetIDsOfNames. A failed
    // lookup ends the test, since the id would then mean nothing.
    ASSERT_EQ(lr::DispGetIDsOfNames(*c.info, IID_NULL, names, 1, &id), S_OK) << Narrow(c.name);
    EXPECT_EQ(id, c.id) << Narrow(c.name);
  }
}

// ILTable leaves DISPID 7 unused; its members keep their slot order.
TEST(IdlCoreDispids, LinkedTableMembersInSlotOrder) {
  // Slot order matters to early-bound callers, who reach members by position. The ids 1 to 13
  // without 7 give 12 members, and the separate puts of dispName and Selected bring the slots to
  // 14.
  const lr::TypeInfoData& t = lr::TypeInfoOf<ILTable>();
  struct Slot {
    const char16_t* name;
    DISPID id;
    WORD invkind;
  } expected[] = {
      {u"Name", 1, INVOKE_PROPERTYGET},         {u"dispName", 2, INVOKE_PROPERTYGET},
      {u"dispName", 2, INVOKE_PROPERTYPUT},     {u"Table", 3, INVOKE_PROPERTYGET},
      {u"LColumns", 4, INVOKE_PROPERTYGET},     {u"LTables", 5, INVOKE_PROPERTYGET},
      {u"Id", 6, INVOKE_PROPERTYGET},           {u"Selected", 8, INVOKE_PROPERTYGET},
      {u"Selected", 8, INVOKE_PROPERTYPUT},     {u"RootLTable", 9, INVOKE_PROPERTYGET},
      {u"ResultName", 10, INVOKE_PROPERTYGET},  {u"ParentLTable", 11, INVOKE_PROPERTYGET},
      {u"Level", 12, INVOKE_PROPERTYGET},       {u"InFromClause", 13, INVOKE_PROPERTYGET},
  };
  // Must stay an ASSERT: the loop runs to t.cMembers and indexes expected with it, so a longer
  // member list would read past the end of the array.
  ASSERT_EQ(t.cMembers, std::size(expected));
  for (UINT i = 0; i < t.cMembers; ++i) {
    EXPECT_EQ(U16(t.members[i].name), U16(expected[i].name)) << "slot " << i;
    EXPECT_EQ(t.members[i].id, expected[i].id) << "slot " << i;
    // Tells the two slots of a read-write property apart, as their name and id are equal; the get
    // comes before the put.
    EXPECT_EQ(t.members[i].invkind, expected[i].invkind) << "slot " << i;
  }
  // The kinds are combined into one mask so that a function, a get or a put under DISPID 7 would
  // each be found and fail the check.
  EXPECT_EQ(lr::FindMember(t, 7, INVOKE_FUNC | INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT), nullptr);
}

// Every model interface derives from IXMLBasedObj and has its seven
// members; the selectors and the Schema control do not.
TEST(IdlCoreDispids, ModelInterfacesDeriveFromXmlBasedObj) {
  // A new model interface has to be added here by hand to be checked.
  const lr::TypeInfoData* model[] = {
      &lr::TypeInfoOf<ITables>(),          &lr::TypeInfoOf<ITable>(),
      &lr::TypeInfoOf<IColumns>(),         &lr::TypeInfoOf<IColumn>(),
      &lr::TypeInfoOf<IKeys>(),            &lr::TypeInfoOf<IKey>(),
      &lr::TypeInfoOf<ILTables>(),         &lr::TypeInfoOf<ILTable>(),
      &lr::TypeInfoOf<ILColumns>(),        &lr::TypeInfoOf<ILColumn>(),
      &lr::TypeInfoOf<IQuery>(),           &lr::TypeInfoOf<ISelectedColumns>(),
      &lr::TypeInfoOf<IFunctionDefs>(),    &lr::TypeInfoOf<IFunctionDef>(),
      &lr::TypeInfoOf<IFunction>(),        &lr::TypeInfoOf<IOperands>(),
      &lr::TypeInfoOf<IOperand>(),
  };
  const lr::TypeInfoData& base = lr::TypeInfoOf<IXMLBasedObj>();
  // Together with the loop below, which finds each of the seven ids 1001 to 1007 as a method or a
  // property get, this count leaves room for exactly one member per id, so none of them has a
  // separate put.
  EXPECT_EQ(base.cMembers, 7u);
  for (const lr::TypeInfoData* t : model) {
    // Guards the impls[0] access on the next line.
    ASSERT_EQ(t->cImpls, 1u) << Narrow(t->name);
    // Compares addresses, not contents: the derived type information must refer to the one shared
    // base object, and an equal copy would fail.
    EXPECT_EQ(t->impls[0].type, &base) << Narrow(t->name);
    // A dual interface can be called both through its vtable and through IDispatch.
    EXPECT_NE(t->typeFlags & TYPEFLAG_FDUAL, 0) << Narrow(t->name);
    for (DISPID id = 1001; id <= 1007; ++id) {
      // FindMember reports through this which type information declares the member. Checking it
      // against the base catches an interface that declares one of these ids itself instead of
      // inheriting it.
      const lr::TypeInfoData* owner = nullptr;
      EXPECT_NE(lr::FindMember(*t, id, INVOKE_FUNC | INVOKE_PROPERTYGET, &owner), nullptr)
          << Narrow(t->name) << " " << id;
      EXPECT_EQ(owner, &base) << Narrow(t->name) << " " << id;
    }
  }
  // With no base recorded, a search in these two has nowhere further to go, so the ids 1001 to
  // 1007 are not inherited here.
  EXPECT_EQ(lr::TypeInfoOf<ISchema>().cImpls, 0u);
  EXPECT_EQ(lr::TypeInfoOf<IColumnSelector>().cImpls, 0u);
}

// ---------------------------------------------------------------------------
// The library and the Schema coclass
// ---------------------------------------------------------------------------

TEST(IdlCoreLibrary, LibraryAttributes) {
  // The name, version and locale are part of what a client sees when it refers to the library, so
  // they are pinned like the identifiers.
  const lr::TypeLibData& lib = TypeLib_LrLib;
  EXPECT_EQ(*lib.libid, LIBID_LrLib);
  EXPECT_EQ(U16(lib.name), u"LrLib");
  EXPECT_EQ(U16(lib.helpString), u"Corvane SQLLorimer 1.0 type library");
  EXPECT_EQ(lib.majorVersion, 1);
  EXPECT_EQ(lib.minorVersion, 0);
  // 1033 is 0x409, the locale identifier of US English.
  EXPECT_EQ(lib.lcid, 1033u);
  // FindType takes class and interface identifiers alike; the three lookups cover the control, a
  // property page and a model interface.
  EXPECT_NE(lr::FindType(lib, CLSID_Schema), nullptr);
  EXPECT_NE(lr::FindType(lib, CLSID_SchemaProp2), nullptr);
  EXPECT_NE(lr::FindType(lib, IID_IOperand), nullptr);
}

TEST(IdlCoreLibrary, SchemaCoclassSources) {
  const lr::TypeInfoData* schema = lr::FindType(TypeLib_LrLib, CLSID_Schema);
  ASSERT_NE(schema, nullptr);
  ASSERT_EQ(schema->kind, TKIND_COCLASS);
  // The checks below index impls[0] to impls[2], so the count has to hold first. They also fix the
  // order of the entries, not just their presence.
  ASSERT_EQ(schema->cImpls, 3u);
  EXPECT_EQ(*schema->impls[0].type->guid, IID_ISchema);
  // Default without the source flag marks the interface that the control itself implements and
  // that clients get first. The flags are compared whole, so an extra flag fails too.
  EXPECT_EQ(schema->impls[0].flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(*schema->impls[1].type->guid, DIID_DISchemaEvents);
  // Default and source together mark the event interface that a host connects to unless it asks
  // for another. It has to be the dispinterface, which script-like clients can sink.
  EXPECT_EQ(schema->impls[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  EXPECT_EQ(*schema->impls[2].type->guid, IID_ISchemaEvents);
  // Source without default: this interface is offered for events, but a client must ask for it by
  // its identifier.
  EXPECT_EQ(schema->impls[2].flags, IMPLTYPEFLAG_FSOURCE);
  // Must pick the entry with both flags, impls[1], and pass over both impls[0], which is default
  // but no source, and impls[2], which is a source but not the default.
  const lr::TypeInfoData* src = lr::DefaultSource(*schema);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(*src->guid, DIID_DISchemaEvents);
  EXPECT_NE(schema->typeFlags & TYPEFLAG_FCANCREATE, 0);
  // Marks the class as a control, so that tools which read the type library can offer it as one.
  EXPECT_NE(schema->typeFlags & TYPEFLAG_FCONTROL, 0);

  // The model classes are never created through a class factory.
  const lr::TypeInfoData* operand = lr::FindType(TypeLib_LrLib, CLSID_Operand);
  ASSERT_NE(operand, nullptr);
  // The class is still described in the library, so clients can name its type, but the missing
  // flag tells them not to try to create it.
  EXPECT_EQ(operand->typeFlags & TYPEFLAG_FCANCREATE, 0);
}

// The dispinterface and the custom event interface carry the same events in
// the same order; the dispinterface's methods return nothing, the custom
// interface's an HRESULT.
TEST(IdlCoreLibrary, EventInterfacesAgree) {
  const lr::TypeInfoData& d = TypeInfo_DISchemaEvents;
  const lr::TypeInfoData& v = lr::TypeInfoOf<ISchemaEvents>();
  // Both counts are asserted before the loop, which indexes the two member arrays side by side up
  // to 6.
  ASSERT_EQ(d.cMembers, 6u);
  ASSERT_EQ(v.cMembers, 6u);
  for (UINT i = 0; i < 6; ++i) {
    // The sum is unsigned because i is a UINT; the cast brings it back to the signed DISPID. The
    // largest value, 0x60020005, still fits.
    EXPECT_EQ(d.members[i].id, static_cast<DISPID>(0x60020000 + i));
    EXPECT_EQ(v.members[i].id, d.members[i].id);
    EXPECT_EQ(U16(v.members[i].name), U16(d.members[i].name));
    // The counts can agree although the results differ, because neither VT_VOID nor VT_HRESULT is
    // a parameter.
    EXPECT_EQ(v.members[i].cParams, d.members[i].cParams);
    EXPECT_EQ(d.members[i].result, VT_VOID);
    EXPECT_EQ(v.members[i].result, VT_HRESULT);
  }
  // ObjectChanging: Value and Cancel by reference, so a sink's change
  // reaches the caller.
  const lr::MemberInfo& changing = d.members[2];
  // Indexes 3 and 4 are the last two of the event's five parameters.
  EXPECT_EQ(changing.params[3].vt, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(changing.params[4].vt, VT_BYREF | VT_VARIANT);
  // In and out together: the sink sees the value that Cancel has on entry and can replace it. With
  // the in flag alone, a marshaller need not carry the change back.
  EXPECT_EQ(changing.params[4].flags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
}

// ---------------------------------------------------------------------------
// C++ declarations: names and types that the implementers write against.
// ---------------------------------------------------------------------------

template <class M, class Expected>
constexpr bool kSame = std::is_same_v<M, Expected>;

// These checks run at compile time, so a mismatch stops the build. The class in the pointer type
// counts as well: the address of an inherited method has the base's type, so each line also proves
// that the interface named declares the method itself.
static_assert(kSame<decltype(&IXMLBasedObj::getAttribute), HRESULT (IXMLBasedObj::*)(BSTR, VARIANT*)>);
// The enumeration types must appear as such; a LONG in their place would make the types differ.
// The four parameters agree with the count in Generate's row of kMembers.
static_assert(kSame<decltype(&ISchema::Generate),
                    HRESULT (ISchema::*)(IDispatch*, BSTR, JoinsFilter, VARIANT_BOOL)>);
static_assert(kSame<decltype(&ISchema::get_JoinType), HRESULT (ISchema::*)(TablesJoinType*)>);
static_assert(kSame<decltype(&ISchema::put_ResultTablesName), HRESULT (ISchema::*)(ResultTableName)>);
static_assert(kSame<decltype(&ISchema::get_ResultFieldsName), HRESULT (ISchema::*)(ResultFieldName*)>);
static_assert(kSame<decltype(&ILColumn::put_SortType), HRESULT (ILColumn::*)(SortType)>);
static_assert(kSame<decltype(&IColumnSelector::putref_Font), HRESULT (IColumnSelector::*)(IFontDisp*)>);
// Six LONGs and three pointers make the nine parameters that kMembers gives for IFuncSelector's
// Popup, so the C++ declaration and the type information are held to the same shape.
static_assert(kSame<decltype(&IFuncSelector::Popup),
                    HRESULT (IFuncSelector::*)(LONG, LONG, LONG, LONG, LONG, LONG, IFunction*,
                                               VARIANT*, IFunctionDef**)>);
static_assert(kSame<decltype(&ISchemaEvents::Format),
                    HRESULT (ISchemaEvents::*)(BSTR, IOperand*, VARIANT*)>);
// The C++ side of what ModelInterfacesDeriveFromXmlBasedObj checks in the type information. With
// the next line it gives the chain from IOperand through IXMLBasedObj to IDispatch.
static_assert(std::is_base_of_v<IXMLBasedObj, IOperand>);
static_assert(std::is_base_of_v<IDispatch, IXMLBasedObj>);
static_assert(std::is_base_of_v<IDispatch, ISchemaEvents>);
// Late-bound callers pass enumeration values as plain numbers, so the numbers are as fixed as the
// DISPIDs: inserting a value in the middle would silently change what existing callers ask for.
static_assert(SortType_None == 0 && SortType_Asc == 1 && SortType_Desc == 2);
// The values also read as bits: Foreign is 1, ExternalForeign is 2, and All is 3, which equals 1 |
// 2.
static_assert(JoinsFilter_NoJoins == 0 && JoinsFilter_Foreign == 1 &&
              JoinsFilter_ExternalForeign == 2 && JoinsFilter_All == 3);
static_assert(ResultTableName_DBName == 0 && ResultTableName_Alias == 1);
static_assert(ResultFieldName_DBName == 0 && ResultFieldName_Alias == 1);
static_assert(JoinType_InnerJoin == 0 && JoinType_InnerJoinBraces == 1 && JoinType_OldStyle == 2);

}  // namespace
