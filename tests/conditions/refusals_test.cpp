// What the condition model refuses so that every document it holds saves
// and loads again: each refusal leaves the SQL text as it was, and a save
// and a reload (of the schema document, of the query file and of the
// persisted state) give that same SQL.
#include <cmath>
#include <limits>

#include "ConditionsFixture.h"
#include "com/stream.h"
#include "xml/dom.h"

using namespace condtest;

namespace {

// GetErrorInfo takes the error object off the thread as it hands it over, so a description can be
// read once per error. A second call with no new error between gives the placeholder text.
std::u16string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return u"(no error information)";
  CComBSTR text;
  info->GetDescription(&text);
  return Str(text);
}

// Builds three conditions under the root: Amount equal to 2.5, Name containing "x", and an "or"
// group holding a null test. The tests aim refused calls at these nodes and then compare the SQL
// with sqlBefore.
class Refusals : public Conditions {
 protected:
  void SetUp() override {
    Conditions::SetUp();
    ASSERT_EQ(S_OK, Load(Selected()));
    CComPtr<IFunction> root = Root();
    amount = Add(root, u"equality");
    ASSERT_EQ(S_OK, SetColumn(Op(amount, 1), Column(u"Orders", u"Amount")));
    ASSERT_EQ(S_OK, Set(Op(amount, 2), CComVariant(2.5)));
    name = Add(root, u"contains");
    ASSERT_EQ(S_OK, SetColumn(Op(name, 1), Column(u"Orders", u"Name")));
    ASSERT_EQ(S_OK, Set(Op(name, 2), CComVariant(u"x")));
    // The group gets a condition of its own because an empty group adds nothing to the SQL, and a
    // change to it would then not show in the comparison.
    group = Add(root, u"or");
    CComPtr<IFunction> inner = Add(group, u"isnull");
    ASSERT_EQ(S_OK, SetColumn(Op(inner, 1), Column(u"Orders", u"OrderID")));
    sqlBefore = SQL();
    // Without a WHERE clause the conditions would be missing from the SQL, and the later
    // comparisons would hold whatever happened to them.
    ASSERT_NE(std::u16string::npos, sqlBefore.find(u"WHERE")) << Utf8(sqlBefore);
  }
  // The members outlive TearDown, so they are released by hand here, before the base class takes
  // down what they belong to.
  void TearDown() override {
    amount.Release();
    name.Release();
    group.Release();
    Conditions::TearDown();
  }

  static std::u16string Selected() {
    return Document(u"<selcolumn ref=\"" + Oid(Col(u"Orders", u"Name")) + u"\" sortType=\"none\"/>");
  }
  std::u16string SQL() { return SQLOf(schema); }
  // A function that returns a value cannot use ASSERT, so a failed get_Query is recorded and the
  // null query is stepped over, which leaves the SQL empty.
  static std::u16string SQLOf(ISchema* control) {
    CComPtr<IQuery> query;
    EXPECT_EQ(S_OK, control->get_Query(&query));
    CComBSTR sql;
    if (query) {
      EXPECT_EQ(S_OK, query->get_SQL(&sql));
    }
    return Str(sql);
  }

  // The SQL is what it was before the refused call, and so it is after the
  // schema document, the query file and the persisted state were saved and
  // loaded into other controls.
  void ExpectSQLKeptThroughSaves(const char* step) {
    // A failed ASSERT below leaves this helper but not the test that called it. The trace puts the
    // caller's step into each failure message.
    SCOPED_TRACE(step);
    EXPECT_EQ(Utf8(sqlBefore), Utf8(SQL()));
    namespace fs = std::filesystem;
    fs::path dir = fs::path(LR_BINARY_DIR) / "tmp";
    fs::create_directories(dir);
    // The test's name is part of the file names, so tests of this fixture that run side by side do
    // not overwrite each other's files.
    const std::string stem = std::string("refusal_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::path schemaFile = dir / (stem + ".xml"), queryFile = dir / (stem + ".query.xml");
    ASSERT_EQ(S_OK, schema->save(CComVariant(lr::Utf8ToUtf16(schemaFile.string())->c_str())));
    CComPtr<IQuery> query;
    ASSERT_EQ(S_OK, schema->get_Query(&query));
    ASSERT_EQ(S_OK, query->save(CComVariant(lr::Utf8ToUtf16(queryFile.string())->c_str())));
    CComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(S_OK, schema->GetUnknown()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)));
    CComPtr<IStream> stream;
    // TRUE makes the stream free its memory when it is released. The FALSE given to Save below
    // asks the control not to clear its dirty flag.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ASSERT_EQ(S_OK, persist->Save(stream, FALSE));

    CComObject<CSchema>* other = nullptr;
    ASSERT_EQ(S_OK, CComObject<CSchema>::CreateInstance(&other));
    // CreateInstance hands out an object with a reference count of zero. This AddRef takes the
    // first reference, and the Release further down gives it back and ends the object.
    other->AddRef();
    ASSERT_EQ(S_OK, other->load(CComVariant(lr::Utf8ToUtf16(schemaFile.string())->c_str())))
        << Utf8(ErrorDescription());
    EXPECT_EQ(Utf8(sqlBefore), Utf8(SQLOf(other))) << "the schema document";
    // Loading a plain document replaces the conditions that came with the schema file. The SQL
    // compared after the query file is loaded must therefore come from that file.
    ASSERT_EQ(S_OK, Load(Document(), other));
    CComPtr<IQuery> otherQuery;
    // The query is fetched after the load above, since objects of a replaced document answer
    // errors.
    ASSERT_EQ(S_OK, other->get_Query(&otherQuery));
    ASSERT_EQ(S_OK, otherQuery->load(CComVariant(lr::Utf8ToUtf16(queryFile.string())->c_str())))
        << Utf8(ErrorDescription());
    EXPECT_EQ(Utf8(sqlBefore), Utf8(SQLOf(other))) << "the query file";
    otherQuery.Release();
    other->Release();

    LARGE_INTEGER zero{};
    // Save leaves the position at the end of what it wrote, and Load reads from the current
    // position, so the stream is wound back first.
    ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    CComObject<CSchema>* persisted = nullptr;
    ASSERT_EQ(S_OK, CComObject<CSchema>::CreateInstance(&persisted));
    persisted->AddRef();
    CComPtr<IPersistStreamInit> load;
    ASSERT_EQ(S_OK, persisted->GetUnknown()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&load)));
    // Load can answer S_OK and still have put a placeholder in place of the document, so its
    // result alone proves little. With the error object cleared here, one found afterwards was set
    // during the load.
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(S_OK, load->Load(stream));
    CComPtr<IErrorInfo> loadError;
    EXPECT_NE(S_OK, GetErrorInfo(0, &loadError)) << "the persisted document was replaced by the placeholder";
    EXPECT_EQ(Utf8(sqlBefore), Utf8(SQLOf(persisted))) << "the persisted state";
    load.Release();
    persisted->Release();
    fs::remove(schemaFile);
    fs::remove(queryFile);
  }

  CComPtr<IFunction> amount, name, group;
  // The SQL each comparison expects. A test that rightly changes the conditions reads it again
  // before it calls the helper.
  std::u16string sqlBefore;
};

TEST_F(Refusals, ADefinitionOfAnotherControlIsRefused) {
  CComObject<CSchema>* other = nullptr;
  ASSERT_EQ(S_OK, CComObject<CSchema>::CreateInstance(&other));
  other->AddRef();
  {
    // The block ends the lifetime of the pointers to the other control's objects before that
    // control's own reference is given up below it.
    ASSERT_EQ(S_OK, Load(Document(), other));
    CComPtr<IDispatch> d;
    ASSERT_EQ(S_OK, other->GetObject(CComBSTR(Oid(u"functiondefs/functiondef!less")), &d));
    CComQIPtr<IFunctionDef> foreignOperator(d.p);
    // The pointer is emptied before its address is passed out again, or the reference it holds
    // would be lost.
    d.Release();
    ASSERT_EQ(S_OK, other->GetObject(CComBSTR(Oid(u"functiondefs/functiondef!and")), &d));
    CComQIPtr<IFunctionDef> foreignGroup(d.p);
    ASSERT_TRUE(foreignOperator && foreignGroup);
    EXPECT_EQ(E_INVALIDARG, amount->put_Definition(foreignOperator));
    EXPECT_EQ(E_INVALIDARG, group->put_Definition(foreignGroup));
    // The nodes keep their definitions, and take this control's own.
    EXPECT_EQ(u"equality", DefName(amount));
    EXPECT_EQ(u"or", DefName(group));
    ExpectSQLKeptThroughSaves("refused");
  }
  other->Release();
  // The same change from "or" to "and" succeeds with this control's definition, so the refusal
  // above was about whose definition it was.
  ASSERT_EQ(S_OK, group->put_Definition(Def(u"and")));
  EXPECT_EQ(u"and", DefName(group));
}

TEST_F(Refusals, ConstantsADocumentCannotHoldAreRefused) {
  CComPtr<IOperand> text = Op(name, 2);
  // Both arrays are turned into strings with an explicit length of 3. Built from the pointer
  // alone, the first would end at its NUL and hold just "a". The second has a low surrogate with
  // no high one before it.
  const char16_t nul[] = {u'a', 0, u'b'};
  const char16_t lone[] = {u'a', 0xDC00, u'b'};
  // Each value has a character that XML 1.0 does not allow, alone, at the end or in the middle.
  // The letter z after some escapes is no hex digit, so it ends the escape.
  const struct {
    std::u16string value;
    const char16_t* named;  // what the error information names
  } cases[] = {
      {u"a\x01z", u"U+0001"},  {u"\x08", u"U+0008"},  {u"tab\x0Bz", u"U+000B"},
      {u"\x0C", u"U+000C"},    {u"a\x1F", u"U+001F"}, {u"a\uFFFE", u"U+FFFE"},
      {u"\uFFFF", u"U+FFFF"},  {std::u16string(nul, 3), u"NUL"},
      {std::u16string(lone, 3), u"surrogate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.named));
    SetErrorInfo(0, nullptr);
    // The BSTR is made from the whole string, not from a character pointer, so that the text after
    // an embedded NUL is passed too.
    EXPECT_EQ(E_INVALIDARG, Set(text, CComVariant(CComBSTR(c.value))));
    EXPECT_NE(std::u16string::npos, ErrorDescription().find(c.named)) << Utf8(ErrorDescription());
    EXPECT_EQ(u"x", Text(text));
  }
  ExpectSQLKeptThroughSaves("refused");
  // Tabs and line breaks are text like any other.
  ASSERT_EQ(S_OK, Set(text, CComVariant(u"a\tb\nc")));
  EXPECT_EQ(u"a\tb\nc", Text(text));
}

TEST_F(Refusals, ConstantsOfNoFiniteNumberAreRefused) {
  CComPtr<IOperand> number = Op(amount, 2);
  const std::u16string kept = Text(number);
  // An infinity of type VT_R4, so that single precision is tried as well as the doubles in the
  // list.
  CComVariant floatInfinity;
  floatInfinity.vt = VT_R4;
  floatInfinity.fltVal = std::numeric_limits<float>::infinity();
  // The last three are texts that some number parsers read as NaN or infinity. They must not get
  // into a numeric operand by way of a conversion.
  const CComVariant values[] = {
      CComVariant(std::numeric_limits<double>::quiet_NaN()), CComVariant(std::numeric_limits<double>::infinity()),
      CComVariant(-std::numeric_limits<double>::infinity()), floatInfinity,
      CComVariant(u"NaN"), CComVariant(u"INF"), CComVariant(u"-Infinity"),
  };
  for (const CComVariant& v : values) {
    HRESULT hr = Set(number, v);
    EXPECT_TRUE(hr == DISP_E_OVERFLOW || hr == DISP_E_TYPEMISMATCH) << std::hex << hr;
    EXPECT_EQ(kept, Text(number));
    CComVariant read;
    ASSERT_EQ(S_OK, number->get_Value(&read));
    // The stored value must keep its type as well as its number. 2.5 has an exact binary form, so
    // comparing for equality is sound.
    EXPECT_EQ(VT_R8, read.vt);
    EXPECT_EQ(2.5, read.dblVal);
  }
  ExpectSQLKeptThroughSaves("refused");
}

TEST_F(Refusals, ConditionsNestedDeeperThanADocumentMayBeAreRefused) {
  // Below the root's list (at depth 4) every group adds three levels: its
  // operand, its function and its list. The last group that fits has its
  // list at depth 1024.
  CComPtr<IFunction> deepest = group;
  int groups = 1;
  HRESULT hr = S_OK;
  // Group n has its list at depth 4 + 3n: 7 for the first, 10 for the second, 1024 for the 340th.
  // The 341st would need 1027, so its Add fails and ends the loop with groups at 340 and the error
  // in hr.
  for (;;) {
    CComPtr<IFunction> made = Create(groups % 2 ? u"and" : u"or");
    hr = List(deepest)->Add(CComVariant(static_cast<IDispatch*>(made.p)));
    if (FAILED(hr)) break;
    // The next group goes into the function read back from the list's last place, so each round
    // works on the node that is part of the document.
    deepest = Sub(deepest, Count(deepest));
    ++groups;
    // Stops the loop if no limit is ever enforced; 400 lies well above the 340 expected.
    ASSERT_LT(groups, 400);
  }
  EXPECT_EQ(lr::xml::XML_E_TOODEEP, hr);
  EXPECT_NE(std::u16string::npos, ErrorDescription().find(u"1024")) << Utf8(ErrorDescription());
  // The root's list is at 4, the first group's at 7: 4 + 3 * 340 = 1024.
  EXPECT_EQ(340, groups);
  // A condition with operands needs a level more than a group.
  CComPtr<IFunction> parent;
  ASSERT_EQ(S_OK, deepest->get_ParentFunction(&parent));
  CComPtr<IFunction> leaf = Create(u"isnull");
  // The parent is group 339, with its list at 1021. A new condition there has its operand at 1022,
  // its function at 1023 and its list at 1024, where an empty group still fits. The operand of
  // "isnull" would be at 1025.
  EXPECT_EQ(lr::xml::XML_E_TOODEEP, List(parent)->Add(CComVariant(static_cast<IDispatch*>(leaf.p))));
  // The refused conditions were not placed; empty groups add no SQL.
  sqlBefore = SQL();
  ExpectSQLKeptThroughSaves("at the limit");
}

TEST_F(Refusals, APersistedSaveOfADocumentTooDeepToLoadFails) {
  // A client that nests elements through the document itself.
  CComPtr<IDispatch> docDisp;
  ASSERT_EQ(S_OK, schema->get_Schema(&docDisp));
  CComQIPtr<IXMLDOMDocument2> doc(docDisp.p);
  CComPtr<IXMLDOMNode> tables;
  ASSERT_EQ(S_OK, doc->selectSingleNode(CComBSTR(u"schema/tables"), &tables));
  CComPtr<IXMLDOMElement> top;
  ASSERT_EQ(S_OK, doc->createElement(CComBSTR(u"extra"), &top));
  CComPtr<IXMLDOMNode> cur(top.p);
  // As many levels as the limit allows are nested below the top element, which itself sits below
  // the schema's tables, so the document is too deep wherever exactly the count begins.
  for (int i = 0; i < lr::xml::kMaxNestingDepth; ++i) {
    CComPtr<IXMLDOMElement> child;
    ASSERT_EQ(S_OK, doc->createElement(CComBSTR(u"extra"), &child));
    CComPtr<IXMLDOMNode> added;
    ASSERT_EQ(S_OK, cur->appendChild(child, &added));
    cur = added;
  }
  CComPtr<IXMLDOMNode> placed;
  // The branch is attached in one piece after it is built, so a single removeChild takes all of it
  // out again.
  ASSERT_EQ(S_OK, tables->appendChild(top, &placed));
  CComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(S_OK, schema->GetUnknown()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)));
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  SetErrorInfo(0, nullptr);
  // The save itself must fail, because a stream written at this depth could not be loaded again.
  EXPECT_EQ(lr::xml::XML_E_TOODEEP, persist->Save(stream, TRUE));
  EXPECT_NE(std::u16string::npos, ErrorDescription().find(u"not saved")) << Utf8(ErrorDescription());
  EXPECT_EQ(lr::xml::XML_E_TOODEEP, schema->save(CComVariant(u"/tmp/never-written.xml")));
  // Without the client's branch everything saves and loads again.
  CComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(S_OK, tables->removeChild(placed, &removed));
  ExpectSQLKeptThroughSaves("the branch removed");
}

TEST_F(Refusals, ObjectsOfAReplacedDocumentAnswerErrors) {
  CComPtr<IFunction> root = Root();
  // One object of each sort is taken before the reload: a list, an operand, a condition never
  // placed and a definition. Each may reach the old document by a different way.
  CComPtr<IOperands> rootList = List(root);
  CComPtr<IOperand> value = Op(amount, 2);
  CComPtr<IFunction> detached = Create(u"isnull");
  CComPtr<IFunctionDef> less = Def(u"less");
  // The same document again: every object held so far is of the old one.
  ASSERT_EQ(S_OK, Load(Selected()));
  CComPtr<IFunction> newRoot = Root();
  CComPtr<IFunction> placed = Add(newRoot, u"isnull");
  ASSERT_EQ(S_OK, SetColumn(Op(placed, 1), Column(u"Orders", u"OrderID")));
  sqlBefore = SQL();
  // Recording starts after the new document has its condition, so an event found later was raised
  // by one of the calls in the table.
  RecordEvents();
  VARIANT_BOOL flag = VARIANT_FALSE;
  LONG count = 0;
  CComBSTR text;
  CComVariant v;
  CComPtr<IDispatch> disp;
  CComPtr<IOperands> list;
  CComPtr<IFunction> f;
  CComPtr<IOperand> item;
  // The calls are kept as lambdas and run in the loop below. They cross old and new both ways: a
  // current definition put on an old node and an old definition on a current node, a new condition
  // added to an old list and an old condition to the new list.
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"Delete", [&] { return amount->Delete(); }},
      {"Delete of the group", [&] { return group->Delete(); }},
      {"Clear", [&] { return root->Clear(); }},
      {"Clear of an operator", [&] { return name->Clear(); }},
      {"Inverted put", [&] { return amount->put_Inverted(VARIANT_TRUE); }},
      {"Inverted get", [&] { return amount->get_Inverted(&flag); }},
      {"Definition put", [&] { return amount->put_Definition(Def(u"less")); }},
      {"Definition put of a held definition", [&] { return placed->put_Definition(less); }},
      {"Valid", [&] { return root->get_Valid(&flag); }},
      {"Operands", [&] { return root->get_Operands(&list); }},
      {"ParentFunction", [&] { return amount->get_ParentFunction(&f); }},
      {"Count", [&] { return rootList->get_Count(&count); }},
      {"Item", [&] { return rootList->get_Item(CComVariant(1), &item); }},
      {"Add", [&] { return rootList->Add(CComVariant(static_cast<IDispatch*>(Create(u"or").p))); }},
      {"Add of a condition made for the old document",
       [&] { return List(newRoot)->Add(CComVariant(static_cast<IDispatch*>(detached.p))); }},
      {"Inverted of a condition made for the old document", [&] { return detached->put_Inverted(VARIANT_TRUE); }},
      {"Value put", [&] { return value->put_Value(CComVariant(7)); }},
      {"Value get", [&] { return value->get_Value(&v); }},
      {"Clear of an operand", [&] { return value->Clear(); }},
      {"Kind put", [&] { return value->put_Kind(CComBSTR(u"field")); }},
      {"oid", [&] { return CComQIPtr<IXMLBasedObj>(amount)->get_oid(&text); }},
      {"parent", [&] { return CComQIPtr<IXMLBasedObj>(amount)->get_parent(&disp); }},
      {"Schema", [&] { return CComQIPtr<IXMLBasedObj>(value)->get_Schema(&disp); }},
      {"setAttribute", [&] { return CComQIPtr<IXMLBasedObj>(amount)->setAttribute(CComBSTR(u"inverted"), CComVariant(u"1")); }},
  };
  for (const auto& [what, call] : calls) EXPECT_TRUE(FAILED(call())) << what;
  EXPECT_TRUE(events.empty()) << Log();
  // The one condition is the "isnull" placed above, so the condition made for the old document did
  // not get into the new list.
  EXPECT_EQ(1, Count(newRoot));
  sqlBefore = SQL();
  ExpectSQLKeptThroughSaves("after the calls");
}

TEST_F(Refusals, CreateFunctionOfANameNoDefinitionHasSaysWhy) {
  CComPtr<IQuery> query;
  ASSERT_EQ(S_OK, schema->get_Query(&query));
  // A stale description from before must not be what the client reads.
  lr::ReportError(u"elsewhere", u"stale", IID_IQuery, E_FAIL);
  CComPtr<IFunction> f;
  EXPECT_TRUE(FAILED(query->CreateFunction(CComBSTR(u"no such'definition"), &f)));
  EXPECT_FALSE(f);
  EXPECT_NE(std::u16string::npos, ErrorDescription().find(u"no such'definition")) << Utf8(ErrorDescription());
  // A valid name works right after the failure, into the pointer the failed call left null. The
  // new function is not added to any list, so the SQL stays as it was.
  ASSERT_EQ(S_OK, query->CreateFunction(CComBSTR(u"between"), &f));
  ExpectSQLKeptThroughSaves("refused");
}

}  // namespace
