// Tables, columns and keys over a small catalogue: Item by position and by
// name, key columns, foreign keys, related columns, names and types.
#include <functional>
#include <set>
#include <vector>

#include "../common/reload_check.h"
#include "SchemaFixture.h"

using namespace lrtest;

namespace {

class Catalogue : public SchemaTest {
 protected:
  void SetUp() override {
    // The base makes the registry store, library and control; the file can only be loaded after
    // that.
    SchemaTest::SetUp();
    ASSERT_EQ(S_OK, LoadFile(std::string(LR_CATALOGUE_DATA) + "/catalogue.xml"));
  }
};

std::u16string NameOf(ITable* t) {
  CComBSTR n;
  EXPECT_EQ(S_OK, t->get_Name(&n));
  return Str(n);
}

// One object may show different pointers for its interfaces, so both sides are compared by their
// IUnknown, the identity COM guarantees.
bool Same(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> p(a);
  return p.IsEqualObject(b);
}

}  // namespace

TEST_F(Catalogue, ItemTakesPositionsOfEveryIntegerTypeAndNames) {
  CComPtr<ITables> tables = Tables();
  LONG count = 0;
  ASSERT_EQ(S_OK, tables->get_Count(&count));
  ASSERT_EQ(3, count);

  // byRefI4 and nestedI2 only point at three and i2, which therefore have to live as long as they
  // do; clearing a by-reference VARIANT frees nothing.
  LONG three = 3;
  CComVariant byRefI4;
  byRefI4.vt = VT_I4 | VT_BYREF;
  byRefI4.plVal = &three;
  CComVariant i2(static_cast<short>(1));
  CComVariant nestedI2;
  nestedI2.vt = VT_VARIANT | VT_BYREF;
  nestedI2.pvarVal = &i2;
  CComVariant ui1(static_cast<BYTE>(2));
  CComVariant i1;
  i1.vt = VT_I1;
  i1.cVal = 2;
  CComVariant ui4;
  ui4.vt = VT_UI4;
  ui4.ulVal = 1;
  CComVariant ui2;
  ui2.vt = VT_UI2;
  ui2.uiVal = 3;

  struct Case {
    const char* what;
    const VARIANT* arg;
    HRESULT hr;
    const char16_t* name;
  } cases[] = {
      {"I2 1", &i2, S_OK, u"Customers"},
      {"UI1 2", &ui1, S_OK, u"Orders"},
      {"I1 2", &i1, S_OK, u"Orders"},
      {"UI2 3", &ui2, S_OK, u"Cust'Or\"ders"},
      {"UI4 1", &ui4, S_OK, u"Customers"},
      {"I4 by reference 3", &byRefI4, S_OK, u"Cust'Or\"ders"},
      {"VARIANT by reference to I2 1", &nestedI2, S_OK, u"Customers"},
  };
  for (const Case& c : cases) {
    CComPtr<ITable> t;
    EXPECT_EQ(c.hr, tables->get_Item(*c.arg, &t)) << c.what;
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(c.name, NameOf(t)) << c.what;
    // By name the same object comes back while it is held.
    CComPtr<ITable> byName;
    ASSERT_EQ(S_OK, tables->get_Item(CComVariant(c.name), &byName)) << c.what;
    EXPECT_TRUE(Same(t, byName)) << c.what;
  }

  // The result tells what went wrong: a position outside 1 to Count (here 3) gives E_POINTER, a
  // name not found E_FAIL, and a VARIANT that is neither position nor name E_INVALIDARG. A double
  // is refused even though its value, 1.0, would be a good position.
  struct Failure {
    const char* what;
    CComVariant arg;
    HRESULT hr;
  } failures[] = {
      {"position 0", CComVariant(0), E_POINTER},
      {"position Count + 1", CComVariant(4), E_POINTER},
      {"negative position", CComVariant(-1), E_POINTER},
      {"unknown name", CComVariant(u"Nope"), E_FAIL},
      {"name differing in case", CComVariant(u"orders"), E_FAIL},
      {"a double", CComVariant(1.0), E_INVALIDARG},
      {"empty", CComVariant(), E_INVALIDARG},
  };
  for (Failure& f : failures) {
    CComPtr<ITable> t;
    EXPECT_EQ(f.hr, tables->get_Item(f.arg, &t)) << f.what;
    EXPECT_FALSE(t) << f.what;
  }
  EXPECT_EQ(E_POINTER, tables->get_Item(CComVariant(1), nullptr));
}

TEST_F(Catalogue, CollectionsCountAndFindTheirItems) {
  CComPtr<ITable> orders = Table(u"Orders");
  CComPtr<IColumns> cols;
  ASSERT_EQ(S_OK, orders->get_Columns(&cols));
  CComPtr<IKeys> keys;
  ASSERT_EQ(S_OK, orders->get_Keys(&keys));
  LONG n = 0;
  ASSERT_EQ(S_OK, cols->get_Count(&n));
  EXPECT_EQ(4, n);
  ASSERT_EQ(S_OK, keys->get_Count(&n));
  EXPECT_EQ(4, n);

  CComPtr<IKey> key;
  ASSERT_EQ(S_OK, keys->get_Item(CComVariant(3), &key));
  CComBSTR keyName;
  ASSERT_EQ(S_OK, key->get_Name(&keyName));
  EXPECT_EQ(u"FK_Ship", Str(keyName));
  CComPtr<IKey> none;
  EXPECT_EQ(E_POINTER, keys->get_Item(CComVariant(5), &none));

  CComPtr<IColumn> col;
  ASSERT_EQ(S_OK, cols->get_Item(CComVariant(4), &col));
  CComBSTR colName;
  ASSERT_EQ(S_OK, col->get_Name(&colName));
  EXPECT_EQ(u"Amount", Str(colName));
  CComPtr<ITable> owner;
  ASSERT_EQ(S_OK, col->get_Table(&owner));
  EXPECT_TRUE(Same(owner, orders));
}

TEST_F(Catalogue, KeyColumnsAreTheTablesOwnColumnObjects) {
  CComPtr<IKeys> keys;
  ASSERT_EQ(S_OK, Table(u"Orders")->get_Keys(&keys));
  CComPtr<IKey> fk;
  ASSERT_EQ(S_OK, keys->get_Item(CComVariant(u"FK_Ship"), &fk));
  CComPtr<IColumns> keyCols;
  ASSERT_EQ(S_OK, fk->get_KeyColumns(&keyCols));
  LONG n = 0;
  ASSERT_EQ(S_OK, keyCols->get_Count(&n));
  EXPECT_EQ(2, n);
  CComPtr<IColumn> second;
  ASSERT_EQ(S_OK, keyCols->get_Item(CComVariant(2), &second));
  // Column looks the column up anew through Tables and the table, yet gets the object the key
  // handed out, which is still held here.
  EXPECT_TRUE(Same(second, Column(u"Orders", u"CustomerID")));
  CComPtr<IColumn> byName;
  ASSERT_EQ(S_OK, keyCols->get_Item(CComVariant(u"ShipTo"), &byName));
  EXPECT_TRUE(Same(byName, Column(u"Orders", u"ShipTo")));
  // A name the table lacks.
  CComPtr<IColumn> none;
  EXPECT_EQ(E_FAIL, keyCols->get_Item(CComVariant(u"Nope"), &none));
}

TEST_F(Catalogue, KeysTellTheirTypeAndRelatedTable) {
  CComPtr<IKeys> keys;
  ASSERT_EQ(S_OK, Table(u"Orders")->get_Keys(&keys));
  struct Case {
    const char16_t* key;
    LONG type;
    const char16_t* related;  // null: none
  } cases[] = {
      {u"PrimaryKey", 1, nullptr},
      {u"FK_Customer", 2, u"Customers"},
      {u"UQ_Amount", 3, nullptr},
  };
  for (const Case& c : cases) {
    CComPtr<IKey> key;
    ASSERT_EQ(S_OK, keys->get_Item(CComVariant(c.key), &key));
    LONG type = 0;
    EXPECT_EQ(S_OK, key->get_ADOType(&type));
    EXPECT_EQ(c.type, type);
    CComPtr<ITable> related;
    // A key without a related table is no error: the call gives S_OK and leaves the pointer null,
    // so callers have to test the pointer.
    EXPECT_EQ(S_OK, key->get_RelatedTable(&related));
    if (c.related) {
      ASSERT_TRUE(related);
      EXPECT_TRUE(Same(related, Table(c.related)));
    } else {
      EXPECT_FALSE(related);
    }
    EXPECT_EQ(E_NOTIMPL, key->put_Name(CComBSTR(u"Other")));
  }
}

TEST_F(Catalogue, ForeignKeyForTableIsTheFirstInDocumentOrder) {
  struct Case {
    const char16_t* table;
    const char16_t* other;
    const char16_t* key;  // null: none
  } cases[] = {
      {u"Orders", u"Customers", u"FK_Customer"},
      {u"Customers", u"Orders", nullptr},
      {u"Orders", u"Orders", nullptr},
      {u"Cust'Or\"ders", u"Customers", u"FK'\""},
  };
  // Only keys held by the asking table count. Orders refers to Customers, so the reverse question
  // finds nothing, and Orders, with no key to itself, gets none either. The last row has both
  // kinds of quotes in its table and key names, which the lookups by name have to cope with.
  for (const Case& c : cases) {
    CComPtr<IKey> key;
    EXPECT_EQ(S_OK, Table(c.table)->GetForeignKeyForTable(Table(c.other), &key));
    if (!c.key) {
      EXPECT_FALSE(key);
      continue;
    }
    ASSERT_TRUE(key);
    CComBSTR name;
    ASSERT_EQ(S_OK, key->get_Name(&name));
    EXPECT_EQ(c.key, Str(name));
  }
  CComPtr<IKey> key;
  EXPECT_EQ(E_POINTER, Table(u"Orders")->GetForeignKeyForTable(nullptr, &key));
}

TEST_F(Catalogue, RelatedColumnFollowsTheFirstForeignKeyHoldingTheColumn) {
  struct Case {
    const char16_t* table;
    const char16_t* column;
    const char16_t* relatedTable;  // null: no related column
    const char16_t* relatedColumn;
  } cases[] = {
      // In FK_Customer (to ID) and in FK_Ship (to Code): the first key wins.
      {u"Orders", u"CustomerID", u"Customers", u"ID"},
      {u"Orders", u"ShipTo", u"Customers", u"ID"},
      {u"Orders", u"OrderID", nullptr, nullptr},  // only in the primary key
      {u"Orders", u"Amount", nullptr, nullptr},   // only in a unique key
      {u"Customers", u"ID", nullptr, nullptr},
      {u"Cust'Or\"ders", u"CustRef", u"Customers", u"ID"},
  };
  // A column without a foreign key gives S_OK and null. FK_Ship holds CustomerID as its second
  // column, but FK_Customer comes first, so the answer is ID and not Code.
  for (const Case& c : cases) {
    CComPtr<IColumn> related;
    EXPECT_EQ(S_OK, Column(c.table, c.column)->get_RelatedColumn(&related)) << lr::Utf16ToUtf8Lossy(c.column);
    if (!c.relatedTable) {
      EXPECT_FALSE(related);
      continue;
    }
    ASSERT_TRUE(related);
    EXPECT_TRUE(Same(related, Column(c.relatedTable, c.relatedColumn)));
  }
}

TEST_F(Catalogue, NamesSizesAndDisplayNames) {
  CComPtr<ITable> orders = Table(u"Orders");
  CComBSTR text;
  ASSERT_EQ(S_OK, orders->get_Type(&text));
  EXPECT_EQ(u"VIEW", Str(text));
  // The getters write over the string pointer without freeing the old text, so text has to be
  // emptied before it is used again.
  text.Empty();
  ASSERT_EQ(S_OK, orders->get_dispName(&text));
  EXPECT_EQ(u"All orders", Str(text));
  text.Empty();
  EXPECT_EQ(E_FAIL, Table(u"Cust'Or\"ders")->get_Type(&text));

  struct Size {
    const char16_t* column;
    HRESULT hr;
    LONG size;
  } sizes[] = {
      {u"ID", S_OK, 4}, {u"Name", S_OK, 40}, {u"Code", S_OK, -7}, {u"Note", E_POINTER, 0}};
  for (const Size& s : sizes) {
    // 99 is none of the expected sizes, so a call that gives S_OK without writing shows. The -7 of
    // Code comes back as it stands, with no range check.
    LONG v = 99;
    EXPECT_EQ(s.hr, Column(u"Customers", s.column)->get_DefinedSize(&v));
    if (s.hr == S_OK) {
      EXPECT_EQ(s.size, v);
    }
  }

  // Connected before the first put_dispName, so the count of 0 below shows that changing the
  // display name of a column or table fires no schema event.
  EventCounter events;
  Advise(events);
  CComPtr<IColumn> name = Column(u"Customers", u"Name");
  text.Empty();
  ASSERT_EQ(S_OK, name->get_dispName(&text));
  EXPECT_EQ(u"Name", Str(text));  // no dispName: the name
  ASSERT_EQ(S_OK, name->put_dispName(CComBSTR(u"Full name")));
  text.Empty();
  ASSERT_EQ(S_OK, name->get_dispName(&text));
  EXPECT_EQ(u"Full name", Str(text));
  ASSERT_EQ(S_OK, orders->put_dispName(CComBSTR(u"Orders'\"]")));
  text.Empty();
  ASSERT_EQ(S_OK, orders->get_dispName(&text));
  EXPECT_EQ(u"Orders'\"]", Str(text));
  EXPECT_EQ(0, events.count);

  // A name removed behind the model's back.
  CComQIPtr<IXMLBasedObj> obj(name.p);
  // The DOM node under the column is changed directly here. The get_Name that follows has to
  // notice, which shows that the name is read from the document and not kept in the object.
  CComPtr<IDispatch> node;
  ASSERT_EQ(S_OK, obj->get_node(&node));
  CComQIPtr<IXMLDOMElement> e(node.p);
  ASSERT_EQ(S_OK, e->removeAttribute(CComBSTR(u"name")));
  text.Empty();
  EXPECT_EQ(E_POINTER, name->get_Name(&text));
}

TEST_F(Catalogue, ADOTypeReadsTheTypeName) {
  LONG t = 0;
  ASSERT_EQ(S_OK, Column(u"Customers", u"Name")->get_ADOType(&t));
  EXPECT_EQ(202, t);
  CComPtr<IColumn> id = Column(u"Customers", u"ID");
  // The number is stored as its type name and turned back when read: 3 becomes Integer in the type
  // attribute, and that text gives 3 again.
  ASSERT_EQ(S_OK, id->put_ADOType(3));
  CComVariant type;
  ASSERT_EQ(S_OK, id->getAttribute(CComBSTR(u"type"), &type));
  EXPECT_EQ(u"Integer", Str(type.bstrVal));
  ASSERT_EQ(S_OK, id->get_ADOType(&t));
  EXPECT_EQ(3, t);
}

// Every number of the ADO type table: the put takes it exactly when its name
// is a column type that the schema document format allows, and the changed
// document loads again.
TEST_F(Catalogue, ADOTypePutKeepsTheDocumentLoadable) {
  // The allowed names are taken from the schema document as text, so the test follows a change of
  // the list there; only their count of 30 is fixed here.
  std::string xschema = ReadFile(std::string(LR_SOURCE_DIR) + "/core/res/XSCHEMA.XML");
  // The values of the `type` attribute declared right after the column's
  // `name`.
  size_t column = xschema.find("<ElementType name=\"column\"");
  ASSERT_NE(std::string::npos, column);
  size_t type = xschema.find("<AttributeType name=\"type\"", column);
  ASSERT_NE(std::string::npos, type);
  size_t values = xschema.find("dt:values=\"", type);
  ASSERT_NE(std::string::npos, values);
  // Skips the 11 characters of dt:values=" so that values stands on the first name; the list ends
  // before the next quote.
  values += 11;
  std::string list = xschema.substr(values, xschema.find('"', values) - values);
  std::set<std::u16string> allowed;
  std::stringstream words(list);
  for (std::string w; words >> w;) allowed.insert(U(w));
  ASSERT_EQ(30u, allowed.size());

  // The ADO type numbers all lie below 300.
  CComPtr<IColumn> col = Column(u"Orders", u"Amount");
  std::set<std::u16string> taken;
  // Goes from -1, the answer for an unknown name, past the largest number in use, so gaps and
  // types the document format does not allow are tried too.
  for (LONG n = -1; n < 300; ++n) {
    CComVariant before;
    ASSERT_EQ(S_OK, col->getAttribute(CComBSTR(u"type"), &before));
    HRESULT hr = col->put_ADOType(n);
    CComVariant after;
    ASSERT_EQ(S_OK, col->getAttribute(CComBSTR(u"type"), &after));
    if (hr == E_INVALIDARG) {
      EXPECT_EQ(Str(before.bstrVal), Str(after.bstrVal)) << n;  // unchanged
      continue;
    }
    ASSERT_EQ(S_OK, hr) << n;
    EXPECT_EQ(1u, allowed.count(Str(after.bstrVal))) << n;
    // insert reports false when the name is there already, that is, when two numbers were written
    // as the same name. Reading back n below could then not work for both.
    EXPECT_TRUE(taken.insert(Str(after.bstrVal)).second) << n;
    LONG back = 0;
    ASSERT_EQ(S_OK, col->get_ADOType(&back));
    EXPECT_EQ(n, back);
  }
  EXPECT_EQ(allowed, taken);  // every allowed name has its number

  // The last type put stands, and the saved document loads again.
  ASSERT_EQ(S_OK, col->put_ADOType(202));
  std::string saved = std::string(LR_BINARY_DIR) + "/tmp/catalogue_saved.xml";
  ASSERT_EQ(S_OK, schema->save(CComVariant(U(saved))));
  // The column belongs to the document loaded so far, so it is let go before the load and looked
  // up afresh afterwards.
  col.Release();
  lrtest::ExpectSchemaFileReloads(schema, saved);
  ASSERT_EQ(S_OK, schema->load(CComVariant(U(saved))));
  LONG t = 0;
  ASSERT_EQ(S_OK, Column(u"Orders", u"Amount")->get_ADOType(&t));
  EXPECT_EQ(202, t);
}

namespace {

// Item by position of a collection, as its IDispatch.
template <class Coll, class Item>
std::function<HRESULT(LONG, IDispatch**)> ItemAt(Coll* coll) {
  // The function keeps the bare pointer and no reference, so the collection has to outlive it; the
  // test holds tables and defs until its end. The item goes out with its reference through Detach,
  // and the caller releases it.
  return [coll](LONG i, IDispatch** out) {
    CComPtr<Item> item;
    HRESULT hr = coll->get_Item(CComVariant(static_cast<int>(i)), &item);
    *out = item.Detach();
    return hr;
  };
}

}  // namespace

// An element under a default namespace declaration has the name of a
// catalogue element but is not one: the XML schema lets it through as
// foreign content, the selections never find it, and Count must not count
// it either, so that every position up to Count has its item.
TEST_F(SchemaTest, CountLeavesOutElementsOfAnotherNamespace) {
  std::u16string doc = SchemaXml(
      u"<table name='A'><columns><column name='ID' type='Integer'/></columns><keys/></table>"
      u"<table xmlns='urn:other' name='B'><columns><column name='ID' type='Integer'/></columns><keys/></table>",
      u"<ltables level='0'/>");
  const std::u16string foreignDef =
      u"<functiondef xmlns='urn:other' name='x' displayName='x' kind='operator' templateSQL='x' templateDisplay='x'/>";
  // Puts the foreign entry after the three of kFunctionDefs, at the last place of the list, so
  // counting by local name would give 4 instead of 3.
  doc.insert(doc.find(u"</functiondefs>"), foreignDef);
  ASSERT_EQ(S_OK, Load(doc));

  CComPtr<IFunctionDefs> defs;
  ASSERT_EQ(S_OK, schema->get_FunctionDefs(&defs));
  struct Case {
    const char* name;
    std::function<HRESULT(LONG*)> count;
    std::function<HRESULT(LONG, IDispatch**)> item;
    LONG expected;
  };
  CComPtr<ITables> tables = Tables();
  const std::vector<Case> cases = {
      {"tables", [&](LONG* n) { return tables->get_Count(n); }, ItemAt<ITables, ITable>(tables), 1},
      {"functiondefs", [&](LONG* n) { return defs->get_Count(n); }, ItemAt<IFunctionDefs, IFunctionDef>(defs), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG n = 0;
    ASSERT_EQ(S_OK, c.count(&n));
    EXPECT_EQ(c.expected, n);
    // Count and Item must agree: positions 1 to n all give an object, and n + 1 is already
    // outside. If the foreign element were counted, the last position would have no item.
    for (LONG i = 1; i <= n; ++i) {
      CComPtr<IDispatch> item;
      EXPECT_EQ(S_OK, c.item(i, &item)) << i;
    }
    CComPtr<IDispatch> past;
    EXPECT_EQ(E_POINTER, c.item(n + 1, &past));
  }
}
