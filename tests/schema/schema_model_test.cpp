// The Schema control from inside the core: firing its events, freezing
// them, the object cache's branches and references, the blank query and
// the placeholder document under another id delimiter. The program links
// the core's archive and carries the core's resources; it sits beside the
// resource library.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "SchemaTestDocs.h"
#include "com/com.h"
#include "com/dl.h"
#include "com/strconv.h"
#include "model/CoreModule.h"
#include "model/ObjectIds.h"
#include "model/Schema.h"
#include "model/Table.h"
#include "model/XMLBasedObj.h"

// Defined once for this program, because the core's code is linked in rather than loaded as a
// library of its own. The tests read _Module directly: TearDown asks it for its lock count, and
// TextsOfTheModule has it load the resource library.
LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

using namespace schematest;

namespace {

// Changes the first occurrence only. ASSERT_NE leaves just this helper, so a text that is not
// found marks the test as failed while the test body goes on with the string unchanged.
void Replace(std::u16string& s, const std::u16string& from, const std::u16string& to) {
  size_t at = s.find(from);
  ASSERT_NE(at, std::u16string::npos);
  s.replace(at, from.size(), to);
}

// Gives each test a fresh control and, once the test body's locals are gone, checks that nothing
// is left alive. A test may therefore leave its smart pointers to their destructors, but a
// reference that it leaks fails in TearDown, even if every check in its body passed.
class SchemaModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CComObject<CSchema>::CreateInstance(&schema), S_OK);
    // This is the fixture's one counted reference. TearDown gives it back, unless a test has
    // released it and set schema to null.
    schema->AddRef();
  }
  void TearDown() override {
    if (schema) schema->Release();
    // Drops the thread's error object, which a failed call may have left behind, so that no later
    // test reads its text.
    SetErrorInfo(0, nullptr);
    // The count is read after the release above, since a living control keeps the module locked.
    // Anything but zero means that some object outlived the test.
    EXPECT_EQ(_Module.GetLockCount(), 0);
    EXPECT_TRUE(ActiveObjectRegistry().empty());
  }
  // Parses the text and loads the document into the control, returning the control's own result.
  // E_FAIL from the parse step comes before the control sees anything.
  HRESULT LoadText(const std::u16string& text) {
    CComPtr<IXMLDOMDocument2> doc;
    HRESULT hr = CSchema::CreateDocument(&doc);
    if (FAILED(hr)) return hr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(CComBSTR(text), &ok);
    // loadXML reports malformed XML through this flag, and its HRESULT is not a failure code then,
    // so the flag is what has to be tested.
    if (ok != VARIANT_TRUE) return E_FAIL;
    return schema->load(CComVariant(static_cast<IDispatch*>(doc.p)));
  }

  CComObject<CSchema>* schema = nullptr;
};

// Sinks of both kinds that log what they see; the dispinterface sink may
// change Value and Cancel.
struct Logged {
  // Both sinks append to this one string, so it also shows the order in which they were called.
  std::u16string log;
  VtableSink* vsink = nullptr;
  IDispatch* dsink = nullptr;
  // Each callback runs after its sink has written to the log. The defaults do nothing, so a test
  // sets only what it needs.
  std::function<void(DISPPARAMS*)> onDisp = [](DISPPARAMS*) {};
  std::function<void(VARIANT*, VARIANT*)> onVtable = [](VARIANT*, VARIANT*) {};

  // Both sinks capture this, so a Logged must stay where it was built, and no event may fire after
  // it is gone. The destructor gives back the two references held here and does not disconnect the
  // sinks.
  explicit Logged(IUnknown* control) {
    lr::CreateDispSink(DIID_DISchemaEvents,
                       [this](DISPID id, DISPPARAMS* dp, VARIANT*) {
                         // Only the low four bits of the id are logged, as one character: id 4
                         // gives "D4;". Ids that are 16 apart would look the same.
                         log += u"D" + std::u16string(1, static_cast<char16_t>(u'0' + (id & 0xF))) + u";";
                         onDisp(dp);
                         return S_OK;
                       },
                       &dsink);
    vsink = new VtableSink([this](const char* ev, BSTR, IDispatch*, BSTR, VARIANT* value, VARIANT* cancel) {
      log += u"V:" + *lr::Utf8ToUtf16(ev) + u";";
      onVtable(value, cancel);
    });
    // The vtable sink is connected first, yet the logs expected below start with the D entry. The
    // dispinterface sinks are called first, whatever the order of connecting.
    Advise(control, IID_ISchemaEvents, vsink);
    Advise(control, DIID_DISchemaEvents, dsink);
  }
  ~Logged() {
    vsink->Release();
    dsink->Release();
  }
};

TEST_F(SchemaModel, FrozenEventsReachNoSinkAndTheGuardNestsAndSurvivesErrors) {
  Logged sinks(schema->GetUnknown());
  {
    CSchema::FreezeEvents outer(schema);
    {
      CSchema::FreezeEvents inner(schema);
      schema->Fire_QueryLoaded();
    }
    // The inner guard has ended here and the outer one has not. If the end of any guard simply
    // thawed the events, this call would reach the sinks.
    schema->Fire_ObjectChanged(CComBSTR(u"x"), nullptr, CComBSTR(u"operand"));
    EXPECT_TRUE(schema->EventsFrozen());
  }
  // The outer guard has ended too, and the log is still empty: events fired while frozen are
  // dropped, not kept for later delivery.
  EXPECT_EQ(sinks.log, u"");
  try {
    CSchema::FreezeEvents guard(schema);
    // Unwinding runs the guard's destructor before the handler is entered, which is what thaws the
    // events on an error path.
    throw std::runtime_error("edit failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(schema->EventsFrozen());
  schema->Fire_QueryLoaded();
  schema->Fire_ObjectRemoved(CComBSTR(u"x"), nullptr, CComBSTR(u"operand"));
  EXPECT_EQ(sinks.log, u"D1;V:QueryLoaded;D4;V:ObjectRemoved;");
}

TEST_F(SchemaModel, DispinterfaceCancelAndValueReachTheCaller) {
  Logged sinks(schema->GetUnknown());
  // ObjectChanging: Id, Obj, elementName, Value, Cancel (reverse order).
  sinks.onDisp = [](DISPPARAMS* dp) {
    // The handler tells the events apart by their arguments. Five mean ObjectChanging, with Cancel
    // at index 0 because DISPPARAMS holds arguments last to first; three with a by-reference
    // variant at index 0 mean Format, whose last argument is Value.
    if (dp->cArgs == 5) {
      ASSERT_EQ(dp->rgvarg[0].vt, VT_BYREF | VT_VARIANT);
      VARIANT* cancel = dp->rgvarg[0].pvarVal;
      // The variant belongs to the caller and may own a string, so it is cleared before its type
      // is overwritten.
      VariantClear(cancel);
      cancel->vt = VT_BOOL;
      cancel->boolVal = VARIANT_TRUE;
    } else if (dp->cArgs == 3 && dp->rgvarg[0].vt == (VT_BYREF | VT_VARIANT)) {
      VARIANT* value = dp->rgvarg[0].pvarVal;
      VariantClear(value);
      value->vt = VT_BSTR;
      // The new string passes to the caller's variant, here the test's CComVariant text, which
      // frees it.
      value->bstrVal = SysAllocString(u"'formatted'");
    }
  };
  std::u16string seenByVtable;
  sinks.onVtable = [&](VARIANT* value, VARIANT* cancel) {
    // ObjectChanging comes with a Cancel and Format without one, so the second branch sees
    // Format's Value. As this sink runs after the dispinterface sink, it records what that one
    // wrote: "cancel;" and then "'formatted';".
    if (cancel != nullptr) seenByVtable += cancel->vt == VT_BOOL && cancel->boolVal == VARIANT_TRUE ? u"cancel;" : u"go;";
    else if (value != nullptr && value->vt == VT_BSTR) seenByVtable += Str(value->bstrVal) + u";";
  };
  CComVariant value(u"new");
  CComVariant cancel(false);
  schema->Fire_ObjectChanging(CComBSTR(u"id"), nullptr, CComBSTR(u"operand"), &value, &cancel);
  EXPECT_EQ(cancel.vt, VT_BOOL);
  EXPECT_EQ(cancel.boolVal, VARIANT_TRUE);

  CComVariant text(u"raw");
  schema->Fire_Format(CComBSTR(u"id"), nullptr, &text);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(Str(text.bstrVal), u"'formatted'");
  EXPECT_EQ(seenByVtable, u"cancel;'formatted';");
  EXPECT_EQ(sinks.log, u"D2;V:ObjectChanging;D5;V:Format;");
}

TEST_F(SchemaModel, SinkThatReleasesTheControlDuringAnEvent) {
  Logged sinks(schema->GetUnknown());
  // A plain pointer with no reference, needed because the sink sets schema to null. It must not be
  // used once the event call has returned, as the control may be gone by then.
  CComObject<CSchema>* victim = schema;
  sinks.onDisp = [&](DISPPARAMS*) {
    // The null test keeps the reference from being given back twice, and setting null makes
    // TearDown skip its own Release.
    if (schema != nullptr) {
      schema->Release();
      schema = nullptr;
    }
  };
  victim->Fire_SchemaLoaded();
  // The V entry shows that the control got through the rest of the event after the first sink had
  // dropped the fixture's reference.
  EXPECT_EQ(sinks.log, u"D0;V:SchemaLoaded;");
}

// One control goes through all three delimiters, so each round also shows that nothing of the
// former delimiter is left. With "#" the function's id is functiondefs/functiondef#and, compared
// in its oid form.
TEST_F(SchemaModel, BlankQueryAndPlaceholderTakeTheDelimiterInForce) {
  for (const char16_t* delimiter : {u"!", u"#", u"~"}) {
    SCOPED_TRACE(*lr::Utf16ToUtf8(delimiter));
    ASSERT_EQ(schema->put_IdDelimiter(CComBSTR(delimiter)), S_OK);
    std::u16string expected = Oid(std::u16string(u"functiondefs/functiondef") + delimiter + u"and");

    CComPtr<IXMLDOMDocument2> blank;
    ASSERT_EQ(schema->CreateBlankQuery(&blank), S_OK);
    CComPtr<IXMLDOMNode> fdefid;
    ASSERT_EQ(blank->selectSingleNode(CComBSTR(u"query/function/@fdefid"), &fdefid), S_OK);
    CComBSTR text;
    fdefid->get_text(&text);
    EXPECT_EQ(Str(text), expected);

    CComPtr<IXMLDOMDocument2> placeholder;
    ASSERT_EQ(schema->CreatePlaceholderDocument(&placeholder), S_OK);
    EXPECT_EQ(schema->load(CComVariant(static_cast<IDispatch*>(placeholder.p))), S_OK) << *lr::Utf16ToUtf8(ErrorText());
  }
}

TEST_F(SchemaModel, TextsOfTheModule) {
  _Module.LoadResourceLibrary();
  EXPECT_EQ(Str(CSchema::TrueText()), u"True");
  EXPECT_EQ(Str(CSchema::FalseText()), u"False");
  EXPECT_EQ(Str(CSchema::NotText()), u"not");
}

// "tables/table!Order" is also the beginning of "tables/table!Orders", so a plain prefix
// comparison would take the second table along with the first. The table names are chosen for
// that.
TEST_F(SchemaModel, CacheBranchesMatchWholeSegmentsAndGiveBackTheirReferences) {
  Parts p;
  p.tables = u"<tables>"
             u"<table name=\"Order\"><columns><column name=\"A\" type=\"Integer\"/></columns><keys/></table>"
             u"<table name=\"Orders\"><columns><column name=\"A\" type=\"Integer\"/></columns><keys/></table>"
             u"</tables>";
  p.ltables = u"<ltables level=\"0\"><ltable name=\"Order\"><lcolumns><lcolumn name=\"A\"/></lcolumns>"
              u"<ltables level=\"1\"/></ltable></ltables>";
  p.selected = u"";
  ASSERT_EQ(LoadText(p.Text()), S_OK);
  _CObjectsCache& cache = schema->Cache();
  CComPtr<IDispatch> order, orders, orderColumn;
  ASSERT_EQ(cache.GetObject(u"tables/table!Order", &order), S_OK);
  ASSERT_EQ(cache.GetObject(u"tables/table!Orders", &orders), S_OK);
  ASSERT_EQ(cache.GetObject(u"tables/table!Order/columns/column!A", &orderColumn), S_OK);
  // One entry for each object asked for: looking up the column adds none for the columns element
  // between it and its table.
  ASSERT_EQ(cache.Size(), 3u);

  // With false only the entries below the id go; with true, further down, the entry of the id
  // itself goes as well.
  ASSERT_EQ(cache.DetachChildsFromCache(u"tables/table!Order", false), S_OK);
  EXPECT_TRUE(cache.Contains(u"tables/table!Order"));
  EXPECT_TRUE(cache.Contains(u"tables/table!Orders"));
  EXPECT_FALSE(cache.Contains(u"tables/table!Order/columns/column!A"));
  ASSERT_EQ(cache.DetachChildsFromCache(u"tables/table!Order", true), S_OK);
  EXPECT_FALSE(cache.Contains(u"tables/table!Order"));
  EXPECT_TRUE(cache.Contains(u"tables/table!Orders"));
  EXPECT_EQ(cache.DetachChildsFromCache(nullptr, true), E_FAIL);

  // A detached object keeps working and a new lookup makes a second one;
  // releasing the old one leaves the new entry alone.
  CComPtr<IDispatch> second;
  ASSERT_EQ(cache.GetObject(u"tables/table!Order", &second), S_OK);
  // The pointers can be compared because order is still held, so its address cannot have been used
  // again for the new object.
  EXPECT_NE(second.p, order.p);
  CComQIPtr<IXMLBasedObj> oldBase(order);
  CComBSTR oid;
  EXPECT_EQ(oldBase->get_oid(&oid), S_OK);
  order.Release();
  EXPECT_TRUE(cache.Contains(u"tables/table!Order"));

  // RemoveObject takes the element out of the document and drops the
  // branch; the object still held stands over no element any more and
  // answers errors.
  CComPtr<IDispatch> column;
  ASSERT_EQ(cache.GetObject(u"tables/table!Order/columns/column!A", &column), S_OK);
  // RemoveObject takes the implementation class, not an interface. The cast is possible because
  // the core is linked into this program.
  CXMLBasedObj* secondBase = dynamic_cast<CXMLBasedObj*>(static_cast<IDispatch*>(second.p));
  ASSERT_NE(secondBase, nullptr);
  ASSERT_EQ(cache.RemoveObject(u"tables/table!Order", secondBase), S_OK);
  EXPECT_FALSE(cache.Contains(u"tables/table!Order"));
  EXPECT_FALSE(cache.Contains(u"tables/table!Order/columns/column!A"));
  EXPECT_TRUE(cache.Contains(u"tables/table!Orders"));
  CComPtr<IXMLDOMNode> gone;
  // S_FALSE is the answer of selectSingleNode when nothing matches.
  EXPECT_EQ(schema->MainDocument()->selectSingleNode(CComBSTR(u"schema/tables/table[@name='Order']"), &gone), S_FALSE);
  CComQIPtr<IXMLBasedObj> held(second);
  CComVariant name;
  EXPECT_EQ(held->getAttribute(CComBSTR(u"name"), &name), E_POINTER);
  EXPECT_EQ(name.vt, VT_EMPTY);

  // Every reference the entries took is given back: the control goes with
  // its last client reference (checked in TearDown).
  orderColumn.Release();
  column.Release();
  second.Release();
  held.Release();
  orders.Release();
  oldBase.Release();
  // Orders was never detached, yet its entry is gone as well: an entry does not keep its object
  // alive, and leaves the cache with the object's last client reference.
  EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(SchemaModel, ObjectOverAGoneElementAnswersAnError) {
  ASSERT_EQ(LoadText(Parts().Text()), S_OK);
  CComPtr<IDispatch> table;
  ASSERT_EQ(schema->Cache().GetObject(u"tables/table!Orders", &table), S_OK);
  // The query part is reloaded elsewhere: the entry's element no longer
  // selects anything.
  CComPtr<IXMLDOMNode> element;
  ASSERT_EQ(schema->MainDocument()->selectSingleNode(CComBSTR(u"schema/tables/table[@name='Orders']"), &element), S_OK);
  CComPtr<IXMLDOMNode> parent, removed;
  element->get_parentNode(&parent);
  parent->removeChild(element, &removed);
  // The id is looked up again and selects nothing now, but the refresh itself still answers S_OK.
  // The loss shows only in the calls on the object below.
  ASSERT_EQ(schema->Cache().RefreshNode(u"tables/table!Orders"), S_OK);
  CComQIPtr<IXMLBasedObj> base(table);
  CComBSTR xml;
  CComVariant value;
  CComPtr<IDispatch> node;
  EXPECT_TRUE(FAILED(base->get_xml(&xml)));
  EXPECT_TRUE(FAILED(base->get_node(&node)));
  EXPECT_TRUE(FAILED(base->getAttribute(CComBSTR(u"name"), &value)));
  EXPECT_TRUE(FAILED(base->setAttribute(CComBSTR(u"name"), CComVariant(u"x"))));
}

TEST_F(SchemaModel, ElementIndexNeverChangesWhatAnIdSelects) {
  Parts p;
  // Two sibling ltables of one name share an id: the first is the one.
  Replace(p.ltables, u"<ltables level=\"1\"/></ltable></ltables>",
          u"<ltables level=\"1\"/></ltable><ltable name=\"Customers\" dispName=\"second\"><lcolumns/>"
          u"<ltables level=\"1\"/></ltable></ltables>");
  // An element of that name in a namespace, before them, is no element of
  // the id: a selection of the id does not match it.
  Replace(p.ltables, u"<ltable name=\"Orders\">",
          u"<ltable xmlns=\"urn:other\" name=\"Customers\" dispName=\"namespaced\"/><ltable name=\"Orders\">");
  ASSERT_EQ(LoadText(p.Text()), S_OK);
  _CObjectsCache& cache = schema->Cache();
  {
    // The inner scope releases the object before the test goes on, otherwise its entry would still
    // count in the size check at the end.
    CComPtr<IDispatch> first;
    ASSERT_EQ(cache.GetObject(u"ltables/ltable!Customers", &first), S_OK);
    CComQIPtr<IXMLBasedObj> base(first);
    CComVariant disp;
    ASSERT_EQ(base->getAttribute(CComBSTR(u"dispName"), &disp), S_OK);
    // Only the first plain Customers element has no dispName, so VT_NULL identifies it. Either of
    // the others would give "second" or "namespaced".
    EXPECT_EQ(disp.vt, VT_NULL);
  }
  // A table renamed in the document is no longer found under its old id,
  // and is found under its new one.
  CComPtr<IXMLDOMNode> node;
  ASSERT_EQ(schema->MainDocument()->selectSingleNode(CComBSTR(u"schema/tables/table[@name='Orders']"), &node), S_OK);
  CComQIPtr<IXMLDOMElement> table(node);
  // The change goes straight to the document, past the cache, so the cache has to notice by itself
  // that what it knows about the old name no longer holds.
  ASSERT_EQ(table->setAttribute(CComBSTR(u"name"), CComVariant(u"Sales")), S_OK);
  CComPtr<IDispatch> obj;
  EXPECT_EQ(cache.GetObject(u"tables/table!Orders", &obj), E_FAIL);
  EXPECT_EQ(cache.GetObject(u"tables/table!Orders/columns/column!OrderID", &obj), E_FAIL);
  ASSERT_EQ(cache.GetObject(u"tables/table!Sales/columns/column!OrderID", &obj), S_OK);
  // Emptied before its address is passed again, because the next call would overwrite the pointer
  // without releasing it.
  obj.Release();
  // An element taken out of the document is gone for the cache too.
  CComPtr<IXMLDOMNode> parent, removed;
  table->get_parentNode(&parent);
  ASSERT_EQ(parent->removeChild(table, &removed), S_OK);
  EXPECT_EQ(cache.GetObject(u"tables/table!Sales/columns/column!OrderID", &obj), E_FAIL);
  // The failed lookups have left no entries behind.
  EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(SchemaModel, XMLBasedObjMembersAndTheRegistry) {
  ASSERT_EQ(LoadText(Parts().Text()), S_OK);
  _CObjectsCache& cache = schema->Cache();
  CComPtr<IDispatch> table;
  ASSERT_EQ(cache.GetObject(u"tables/table!Orders", &table), S_OK);
  EXPECT_EQ(ActiveObjectRegistry().size(), 1u);
  CComQIPtr<IXMLBasedObj> obj(table);
  CXMLBasedObj* base = dynamic_cast<CXMLBasedObj*>(static_cast<IDispatch*>(table.p));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->m_elementName, u"table");
  EXPECT_EQ(Str(base->m_oid), Oid(u"tables/table!Orders"));
  EXPECT_EQ(base->m_self, table.p);

  CComPtr<IDispatch> owner;
  ASSERT_EQ(obj->get_Schema(&owner), S_OK);
  // Two interface pointers to one object may differ, so the comparison has to go through the
  // object's identity.
  EXPECT_TRUE(CComPtr<IDispatch>(owner).IsEqualObject(schema->GetUnknown()));
  CComBSTR xml;
  ASSERT_EQ(obj->get_xml(&xml), S_OK);
  EXPECT_TRUE(Str(xml).starts_with(u"<table name=\"Orders\""));

  // setAttribute changes the document only; the object keeps id and entry.
  ASSERT_EQ(obj->setAttribute(CComBSTR(u"name"), CComVariant(u"Sales")), S_OK);
  EXPECT_EQ(Str(base->m_id), u"tables/table!Orders");
  EXPECT_TRUE(cache.Contains(u"tables/table!Orders"));
  CComVariant name;
  ASSERT_EQ(obj->getAttribute(CComBSTR(u"name"), &name), S_OK);
  EXPECT_EQ(Str(name.bstrVal), u"Sales");

  // oid is read from the element each time.
  ASSERT_EQ(obj->setAttribute(CComBSTR(u"oid"), CComVariant(u"x_005fy")), S_OK);
  CComBSTR oid;
  ASSERT_EQ(obj->get_oid(&oid), S_OK);
  // The attribute comes back as stored, with its escape sequence not decoded.
  EXPECT_EQ(Str(oid), u"x_005fy");
  CComQIPtr<IXMLDOMElement> element(base->m_node);
  ASSERT_EQ(element->removeAttribute(CComBSTR(u"oid")), S_OK);
  oid.Empty();
  // A missing oid is an error for get_oid, while getAttribute answers S_OK with VT_NULL for the
  // same missing attribute. Callers have to test for the two in different ways.
  EXPECT_TRUE(FAILED(obj->get_oid(&oid)));
  CComVariant missing;
  EXPECT_EQ(obj->getAttribute(CComBSTR(u"oid"), &missing), S_OK);
  EXPECT_EQ(missing.vt, VT_NULL);
  EXPECT_EQ(obj->get_oid(nullptr), E_POINTER);
  EXPECT_EQ(obj->getAttribute(CComBSTR(u"name"), nullptr), E_POINTER);

  // AttachNode takes the new element's oid and its decoded id.
  CComPtr<IXMLDOMNode> other;
  ASSERT_EQ(schema->MainDocument()->selectSingleNode(CComBSTR(u"schema/tables/table[@name='Customers']"), &other), S_OK);
  CComQIPtr<IXMLDOMElement> otherElement(other);
  // Unlike the renaming above, this moves the object to another id, and the entry under the old id
  // goes with it.
  base->AttachNode(otherElement);
  EXPECT_EQ(Str(base->m_id), u"tables/table!Customers");
  EXPECT_EQ(Str(base->m_oid), Oid(u"tables/table!Customers"));
  EXPECT_FALSE(cache.Contains(u"tables/table!Orders"));

  // The registry entry goes with the object; every reference on the
  // control is given back (checked in TearDown).
  obj.Release();
  table.Release();
  EXPECT_TRUE(ActiveObjectRegistry().empty());
}

TEST_F(SchemaModel, LayoutOidsUseTheDelimiterInForce) {
  ASSERT_EQ(LoadText(Parts().Text()), S_OK);
  // The delimiter changes after loading, so the document still carries ids with "!".
  // AssignLayoutOids then has to turn tables/table!Orders into tables/table#Orders.
  ASSERT_EQ(schema->put_IdDelimiter(CComBSTR(u"#")), S_OK);
  ASSERT_EQ(schema->AssignLayoutOids(), S_OK);
  CComPtr<IXMLDOMNode> oid;
  ASSERT_EQ(schema->MainDocument()->selectSingleNode(CComBSTR(u"schema/tables/table[@name='Orders']/@oid"), &oid), S_OK);
  CComBSTR text;
  oid->get_text(&text);
  EXPECT_EQ(Str(text), Oid(u"tables/table#Orders"));
}

TEST_F(SchemaModel, CreatingWithAnOuterUnknownIsRefused) {
  ITable* obj = nullptr;
  // The refusal must leave nothing half made: the out pointer stays null, and no object is entered
  // in the registry.
  EXPECT_EQ(CreateTracked<CTable>(schema->GetUnknown(), IID_ITable, reinterpret_cast<void**>(&obj)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(obj, nullptr);
  EXPECT_TRUE(ActiveObjectRegistry().empty());
}

}  // namespace
