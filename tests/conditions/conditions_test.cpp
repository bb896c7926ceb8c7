// Condition nodes: new nodes from their definitions, negation, changing the
// definition over the default definitions, parents, deleting, validity,
// clearing, and late-bound use.
#include "ConditionsFixture.h"

// The two macros set up the module object of this test program; the fixture's SetUp calls
// _Module.LoadResourceLibrary() before it creates a control.
LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

using namespace condtest;

namespace {

// One row of the creation test. kinds is compared as one string in document order, so both the
// order of the words and the single blanks matter; it is empty for a logoperator, which starts
// without operands.
struct NewNode {
  const char16_t* def;
  const char16_t* kinds;  // the operands' kinds, blank-separated
};

// Looks at the new node's XML rather than at its operand objects, because get_Operands fails while
// the node has no oid. The operands are found by XPath and their kinds joined, so "between" has to
// give exactly "field const const".
TEST_F(Conditions, CreateFunctionBuildsOneEmptyOperandPerOperandDefinition) {
  const NewNode cases[] = {
      {u"and", u""},
      {u"or", u""},
      {u"equality", u"field const"},
      {u"less", u"field const"},
      {u"between", u"field const const"},
      {u"contains", u"field const"},
      {u"isnull", u"field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.def));
    CComPtr<IFunction> f = Create(c.def);
    ASSERT_TRUE(f);
    CComQIPtr<IXMLBasedObj> x(f.p);
    CComPtr<IDispatch> nodeDisp;
    ASSERT_EQ(S_OK, x->get_node(&nodeDisp));
    CComQIPtr<IXMLDOMElement> node(nodeDisp.p);
    CComPtr<IXMLDOMNode> parent;
    node->get_parentNode(&parent);
    EXPECT_FALSE(parent) << "a new node stands outside the tree";
    EXPECT_EQ(u"<none>", Attr(f, u"oid"));
    EXPECT_EQ(u"<none>", Attr(f, u"inverted"));
    EXPECT_EQ(Oid(u"functiondefs/functiondef!" + std::u16string(c.def)), Attr(f, u"fdefid"));
    CComPtr<IXMLDOMNodeList> operands;
    ASSERT_EQ(S_OK, node->selectNodes(CComBSTR(u"operands/operand"), &operands));
    std::u16string kinds;
    CComPtr<IXMLDOMNode> op;
    while (operands->nextNode(&op) == S_OK && op) {
      CComQIPtr<IXMLDOMElement> e(op.p);
      CComVariant k, empty;
      e->getAttribute(CComBSTR(u"kind"), &k);
      e->getAttribute(CComBSTR(u"empty"), &empty);
      EXPECT_EQ(u"1", Str(empty.bstrVal));
      if (!kinds.empty()) kinds += u" ";
      kinds += Str(k.bstrVal);
      // nextNode overwrites the pointer without releasing what it held, so the operand just read
      // is let go first. The loop ends when nextNode stops answering S_OK or hands out no node.
      op.Release();
    }
    EXPECT_EQ(std::u16string(c.kinds), kinds);
    // Its own members work on the element; the id-based ones have no id.
    CComBSTR kind;
    EXPECT_EQ(S_OK, f->get_Kind(&kind));
    CComPtr<IOperands> list;
    EXPECT_EQ(E_FAIL, f->get_Operands(&list));
    EXPECT_EQ(E_FAIL, f->Delete());
    // An operator's operands are adapted by their ids: not before it is
    // placed. A logoperator takes another definition.
    CComPtr<IFunctionDef> other = Def(Str(kind) == u"operator" ? u"less" : u"or");
    // For "equality" the put of "less" fails with E_FAIL; for "and" the put of "or" succeeds even
    // on a node without an id, since there are no operands to adapt.
    EXPECT_EQ(Str(kind) == u"operator" ? E_FAIL : S_OK, f->put_Definition(other));
  }
  // No object of the new node went into the cache; the document is as it was.
  EXPECT_EQ(0, Count(Root()));
}

// The test document with one more definition, "odd", whose operand 2
// lists "field" before "const".
std::u16string DocumentWithOdd() {
  // The extra definition goes in just before the closing tag, so that the default definitions stay
  // as they are and keep their order.
  std::u16string defs = DefaultDefinitions();
  defs.insert(defs.find(u"</functiondefs>"),
              u"<functiondef name=\"odd\" displayName=\"odd\" kind=\"operator\" templateSQL=\"{1}\" "
              u"templateDisplay=\"{1}\"><operanddefs><operanddef allowedKinds=\"field\" allowedTypes=\"N\"/>"
              u"<operanddef allowedKinds=\"field const\" allowedTypes=\"pivot\"/></operanddefs></functiondef>");
  std::u16string doc = Document();
  // Relies on the definitions being the last child of the schema element: everything from
  // "<functiondefs" on is cut off and written again with "odd" included. The search has the
  // opening bracket in it, so the root condition's fdefid attribute cannot match.
  return doc.substr(0, doc.find(u"<functiondefs")) + defs + u"</schema>";
}

TEST_F(Conditions, OperandKindsFollowTheFirstAllowedKindExceptOperandOne) {
  // A definition whose operand 2 lists "field" first.
  std::u16string doc = DocumentWithOdd();
  ASSERT_EQ(S_OK, Load(doc));
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> odd = Add(root, u"odd");
  // Operand 1 allows only "field". Operand 2 allows "field const" and takes the first word, where
  // the constants of "equality" come from definitions that do not start with "field".
  EXPECT_EQ(u"field:empty | field:empty", Shape(odd));
}

// Putting the defaults back while the query uses a definition they lack
// would leave a document that fails its next load.
TEST_F(Conditions, ResetFunctionDefsKeepsDefinitionsTheQueryUses) {
  ASSERT_EQ(S_OK, Load(DocumentWithOdd()));
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> odd = Add(root, u"odd");
  // Recording starts after the condition has been added, so the log holds only what the reset
  // itself sends. The error info is cleared next for the same reason: the text read below must
  // come from this call.
  RecordEvents();
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(LR_HR(0x80000106), schema->ResetFunctionDefs());
  EXPECT_EQ(u"no function definition with such oid='" + Oid(u"functiondefs/functiondef!odd") + u"'.",
            schematest::ErrorText());
  // A refused reset has to stop before its first change: no event is sent, and the condition still
  // finds its definition.
  EXPECT_EQ("", Log());
  EXPECT_EQ(u"odd", DefName(odd));
  EXPECT_FALSE(schema->GetDirty());
  ExpectRoundTrip("refused reset");
  // Once the query no longer uses it, the defaults come back.
  ASSERT_EQ(S_OK, odd->Delete());
  // Deleting the condition sent events of its own; they are dropped so that the log starts with
  // the reset.
  events.clear();
  ASSERT_EQ(S_OK, schema->ResetFunctionDefs());
  // The whole exchange is reported as one ObjectChanged for the list, with no ObjectChanging
  // before it and no event per definition.
  EXPECT_EQ("=functiondefs", Log());
  CComPtr<IDispatch> gone;
  EXPECT_FAILED_HR(schema->GetObject(CComBSTR(Oid(u"functiondefs/functiondef!odd")), &gone));
  ExpectRoundTrip("reset");
}

// Definitions loaded from a file are checked as a load of the document
// would check them, and take the defaults that load would write.
TEST_F(Conditions, LoadedDefinitionsAreCheckedAsALoadChecksThem) {
  namespace fs = std::filesystem;
  fs::path file = fs::path(LR_BINARY_DIR) / "tmp" / "cond_defs.xml";
  fs::create_directories(file.parent_path());
  // Each call replaces the file's content. The stream is local to the lambda, so the text is
  // flushed and the file closed before loadFunctionDefs opens it.
  auto write = [&](const std::u16string& text) {
    std::ofstream out(file, std::ios::binary);
    out << Utf8(text);
  };
  std::u16string defs = DefaultDefinitions();
  std::u16string bad = defs;
  // 15 is the length of kind="operator" with its quotes. Only the first definition of that kind is
  // spoiled, so one bad value among good ones must be enough for the load to fail.
  bad.replace(bad.find(u"kind=\"operator\""), 15, u"kind=\"sometimes\"");
  write(bad);
  CComVariant path(lr::Utf8ToUtf16(file.string())->c_str());
  EXPECT_FAILED_HR(schema->loadFunctionDefs(path));
  // After the failed load the earlier definitions must still be in place, not removed or half
  // replaced.
  EXPECT_TRUE(Def(u"equality"));
  write(defs);
  ASSERT_EQ(S_OK, schema->loadFunctionDefs(path));
  ExpectRoundTrip("loaded definitions");
  fs::remove(file);
}

// Counts events over a series of puts on one node. The events vector is not cleared in between, so
// the counts add up.
TEST_F(Conditions, InvertedFiresOnlyOnARealChange) {
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> f = Add(root, u"equality");
  VARIANT_BOOL v = VARIANT_TRUE;
  ASSERT_EQ(S_OK, f->get_Inverted(&v));
  EXPECT_EQ(VARIANT_FALSE, v) << "a node without the attribute is not negated";
  RecordEvents();
  EXPECT_EQ(S_OK, f->put_Inverted(VARIANT_TRUE));
  EXPECT_EQ(S_OK, f->put_Inverted(VARIANT_TRUE));
  EXPECT_EQ(S_OK, f->put_Inverted(1));  // 1 is TRUE too
  // Three puts of a true value, one event: the first writes the attribute, the other two find the
  // node negated already. The 1 must not count as a change although VARIANT_TRUE is -1.
  EXPECT_EQ("=function", Log());
  EXPECT_EQ(u"1", Attr(f, u"inverted"));
  EXPECT_EQ(Oid(f), events[0].id);
  EXPECT_EQ(S_OK, f->put_Inverted(VARIANT_FALSE));
  EXPECT_EQ(u"0", Attr(f, u"inverted"));
  // One event from the first put of true and one from the put of false.
  EXPECT_EQ(2u, events.size());
  ExpectRoundTrip("inverted");
}

// One row: the node's starting definition and operands, the definition
// put, and what the operands and the events are afterwards.
struct DefChange {
  // Serves both as the trace of a failing row and as the step name of its round trip.
  const char* name;
  const char16_t* from;
  const char16_t* column;  // operand 1 (an Orders column), or null
  // "12" is put as text into operand 2. "@Amount" first turns operand 2 into a field and then puts
  // the column Amount of Orders into it.
  const char16_t* constant;  // operand 2 ("@" and a name: that column), or null
  const char16_t* to;
  HRESULT hr;
  // In the form Shape gives, with the column ids replaced by ORDERID, PAID and AMOUNT to keep the
  // rows readable.
  const char16_t* shape;  // after
  // In the form Log gives: "~" stands before the element of an ObjectChanging, "=" before that of
  // an ObjectChanged. Empty means that no event may be sent.
  const char* events;
};

// Each row builds one condition in a fresh document, puts the new definition and compares the
// operands, the events and the definition's name. A refused put must leave all three as they were.
TEST_F(Conditions, DefinitionChangesAdaptTheOperands) {
  const std::u16string orderId = Oid(Col(u"Orders", u"OrderID"));
  const std::u16string paid = Oid(Col(u"Orders", u"Paid"));
  const std::u16string amount = Oid(Col(u"Orders", u"Amount"));
  // The last event of each accepted row is "=function", for the definition itself; what comes
  // before it is the operands being adapted. In the first row operand 1 and the 12 are kept
  // without an event, and only the third operand, which "between" adds, gives a "~operand,
  // =operand" pair. Operands that are dropped give no event of their own.
  const DefChange cases[] = {
      {"between adds a constant", u"equality", u"OrderID", u"12", u"between", S_OK,
       u"field:set:ORDERID | const:set:12 | const:empty", "~operand, =operand, =function"},
      {"isnull drops operand 2", u"equality", u"OrderID", u"12", u"isnull", S_OK, u"field:set:ORDERID", "=function"},
      {"less keeps a numeric field and its constant", u"equality", u"OrderID", u"12", u"less", S_OK,
       u"field:set:ORDERID | const:set:12", "=function"},
      {"less empties a boolean field and then its pivot constant", u"equality", u"Paid", u"-1", u"less", S_OK,
       u"field:empty | const:empty",
       "~operand, =operand, ~operand, =operand, ~operand, =operand, =function"},
      {"contains empties a numeric field and keeps its text constant", u"equality", u"OrderID", u"12",
       u"contains", S_OK, u"field:empty | const:set:12", "~operand, =operand, ~operand, =operand, =function"},
      {"between back to equality drops operand 3", u"between", u"OrderID", u"3", u"equality", S_OK,
       u"field:set:ORDERID | const:set:3", "=function"},
      {"an empty node re-empties its operands", u"equality", nullptr, nullptr, u"greater", S_OK,
       u"field:empty | const:empty", "~operand, =operand, ~operand, =operand, =function"},
      {"between turns a field operand 2 into an empty constant", u"equality", u"OrderID", u"@Amount", u"between",
       S_OK, u"field:set:ORDERID | const:empty | const:empty",
       "=operand, ~operand, =operand, ~operand, =operand, =function"},
      {"greater keeps a field operand 2 of the same category", u"equality", u"OrderID", u"@Amount", u"greater",
       S_OK, u"field:set:ORDERID | field:set:AMOUNT", "=function"},
      {"a logoperator definition is refused", u"equality", u"OrderID", u"12", u"and", E_INVALIDARG,
       u"field:set:ORDERID | const:set:12", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new load gives each row an empty root condition, so the node under test is again operand 1
    // and nothing is left from the row before.
    ASSERT_EQ(S_OK, Load(Document()));
    CComPtr<IFunction> root = Root();
    CComPtr<IFunction> f = Add(root, c.from);
    if (c.column) {
      ASSERT_EQ(S_OK, SetColumn(Op(f, 1), Column(u"Orders", c.column)));
    }
    // The kind has to be changed before the column is put, since operand 2 of a new "equality" is
    // a constant. Adding 1 to the pointer skips the "@".
    if (c.constant && c.constant[0] == u'@') {  // a column of Orders
      ASSERT_EQ(S_OK, Op(f, 2)->put_Kind(CComBSTR(u"field")));
      ASSERT_EQ(S_OK, SetColumn(Op(f, 2), Column(u"Orders", c.constant + 1)));
    } else if (c.constant) {
      ASSERT_EQ(S_OK, Set(Op(f, 2), CComVariant(c.constant)));
    }
    // StopEvents leaves the recorded events alone, so without this a row's log would begin with
    // those of the previous row.
    events.clear();
    // RecordEvents overwrites the sink and its cookie, so a sink still connected has to be
    // disconnected before that. With none connected this does nothing.
    StopEvents();
    RecordEvents();
    EXPECT_EQ(c.hr, f->put_Definition(Def(c.to)));
    std::u16string shape = Shape(f);
    for (auto [from, to] : {std::pair{orderId, std::u16string(u"ORDERID")}, std::pair{paid, std::u16string(u"PAID")},
                             std::pair{amount, std::u16string(u"AMOUNT")}}) {
      // Replaces every occurrence of the id. The loop ends because the short name put in does not
      // contain the id that is searched for.
      for (size_t at; (at = shape.find(from)) != std::u16string::npos;) shape.replace(at, from.size(), to);
    }
    EXPECT_EQ(std::u16string(c.shape), shape);
    EXPECT_EQ(c.events, Log());
    // After a refusal the node must still name the definition it started with.
    EXPECT_EQ(std::u16string(SUCCEEDED(c.hr) ? c.to : c.from), DefName(f));
    StopEvents();
    ExpectRoundTrip(c.name);
  }
}

TEST_F(Conditions, LogoperatorsChangeOnlyTheirDefinition) {
  CComPtr<IFunction> root = Root();
  Add(root, u"equality");
  RecordEvents();
  ASSERT_EQ(S_OK, root->put_Definition(Def(u"or")));
  EXPECT_EQ("=function", Log());
  EXPECT_EQ(u"or", DefName(root));
  // The condition below the root survives the change from "and" to "or".
  EXPECT_EQ(1, Count(root));
  // An operator's definition on a logoperator would leave it holding
  // conditions in operands that name no operand definition.
  EXPECT_EQ(E_INVALIDARG, root->put_Definition(Def(u"equality")));
  EXPECT_EQ(u"or", DefName(root));
  EXPECT_EQ(E_POINTER, root->put_Definition(nullptr));
  // Still the one event of the accepted change: neither refused put sent any.
  EXPECT_EQ(1u, events.size());
  ExpectRoundTrip("or");
}

TEST_F(Conditions, ParentFunctionAndKind) {
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> parent;
  ASSERT_EQ(S_OK, root->get_ParentFunction(&parent));
  // The root answers S_OK with a null pointer, so a caller walking up the tree has to test the
  // pointer and not the result.
  EXPECT_FALSE(parent);
  CComPtr<IFunction> group = Add(root, u"or");
  CComPtr<IFunction> leaf = Add(group, u"equality");
  ASSERT_EQ(S_OK, leaf->get_ParentFunction(&parent));
  EXPECT_TRUE(Same(parent, group));
  CComBSTR kind;
  ASSERT_EQ(S_OK, leaf->get_Kind(&kind));
  EXPECT_EQ(u"operator", Str(kind));
  // get_Kind writes a new string over the old one without freeing it, so the string is emptied
  // before it is used again.
  kind.Empty();
  ASSERT_EQ(S_OK, group->get_Kind(&kind));
  EXPECT_EQ(u"logoperator", Str(kind));
  // Ids follow the nesting: a condition sits inside an operand of its parent's list. The group is
  // operand 1 of the root and the leaf operand 1 of the group, which gives two
  // operands/operand!1/function steps after query/function.
  EXPECT_EQ(Oid(u"query/function/operands/operand!1/function/operands/operand!1/function"), Oid(leaf));
  // The owners of lists and operands.
  CComPtr<IFunction> owner;
  ASSERT_EQ(S_OK, List(leaf)->get_Function(&owner));
  EXPECT_TRUE(Same(owner, leaf));
  owner.Release();
  ASSERT_EQ(S_OK, Op(leaf, 2)->get_Function(&owner));
  EXPECT_TRUE(Same(owner, leaf));
  LONG index = 0;
  ASSERT_EQ(S_OK, Op(leaf, 2)->get_Index(&index));
  // Indexes count from 1, like the numbers in the ids.
  EXPECT_EQ(2, index);
}

// With three conditions and the first deleted, the old operands 2 and 3 become 1 and 2, both in
// the ids their objects answer and in the oid attributes stored in the document.
TEST_F(Conditions, DeleteRenumbersTheOperandsAfterIt) {
  CComPtr<IFunction> root = Root();
  for (int i = 0; i < 3; ++i) Add(root, u"equality");
  RecordEvents();
  // This reference keeps the object alive after its element has left the tree, so that its answers
  // can be checked further down.
  CComPtr<IFunction> first = Sub(root, 1);
  ASSERT_EQ(S_OK, first->Delete());
  // One event for the list covers the deletion and the renumbering; the operands that move up send
  // none.
  EXPECT_EQ("=operands", Log());
  EXPECT_EQ(Oid(u"query/function/operands"), events[0].id);
  EXPECT_EQ(2, Count(root));
  for (long i = 1; i <= 2; ++i) {
    CComPtr<IOperand> op = Op(root, i);
    EXPECT_EQ(Oid(u"query/function/operands/operand!" + std::u16string(1, char16_t(u'0' + i))), Oid(op));
    // Compares the id the object answers with the attribute in the XML. If only one of them were
    // renumbered, lookups by id and the saved file would disagree.
    EXPECT_EQ(Oid(op), Attr(op, u"oid"));
  }
  // The deleted node left the document: it answers errors now.
  VARIANT_BOOL inv = VARIANT_FALSE;
  EXPECT_FAILED_HR(first->get_Inverted(&inv));
  EXPECT_FAILED_HR(first->put_Inverted(VARIANT_TRUE));
  EXPECT_FAILED_HR(first->Delete());
  ExpectRoundTrip("delete");
}

TEST_F(Conditions, TheRootConditionIsNeverDeleted) {
  CComPtr<IFunction> root = Root();
  EXPECT_EQ(E_FAIL, root->Delete());
  // Another object over the same element (not the cache's) is refused too:
  // the test is by element.
  CComQIPtr<IXMLBasedObj> x(root.p);
  CComPtr<IDispatch> nodeDisp;
  ASSERT_EQ(S_OK, x->get_node(&nodeDisp));
  CComQIPtr<IXMLDOMElement> element(nodeDisp.p);
  CComPtr<IDispatch> other;
  CXMLBasedObj* base = nullptr;
  ASSERT_EQ(S_OK, CFunctionCreate(element, &other, &base));
  CComQIPtr<IFunction> second(other.p);
  // Same compares the IUnknown pointers, which is how COM defines identity. It makes sure that
  // this really is a second object, as otherwise the next checks would only repeat the first one.
  EXPECT_FALSE(Same(second, root));
  EXPECT_EQ(E_FAIL, second->Delete());
  // Asked twice, so that a refused delete is shown to leave the object able to refuse again.
  EXPECT_EQ(E_FAIL, second->Delete());
  ExpectRoundTrip("root");
}

TEST_F(Conditions, Valid) {
  CComPtr<IFunction> root = Root();
  VARIANT_BOOL valid = VARIANT_FALSE;
  ASSERT_EQ(S_OK, root->get_Valid(&valid));
  EXPECT_EQ(VARIANT_TRUE, valid) << "the blank query's root";
  CComPtr<IFunction> eq = Add(root, u"equality");
  ASSERT_EQ(S_OK, SetColumn(Op(eq, 1), Column(u"Orders", u"OrderID")));
  ASSERT_EQ(S_OK, root->get_Valid(&valid));
  EXPECT_EQ(VARIANT_FALSE, valid) << "operand 2 is empty";
  ASSERT_EQ(S_OK, Set(Op(eq, 2), CComVariant(u"5")));
  ASSERT_EQ(S_OK, eq->get_Valid(&valid));
  EXPECT_EQ(VARIANT_TRUE, valid);
  CComPtr<IFunction> group = Add(root, u"or");
  ASSERT_EQ(S_OK, root->get_Valid(&valid));
  EXPECT_EQ(VARIANT_TRUE, valid) << "an empty group holds nothing invalid";
  // The new "isnull" has an empty field operand. It lies in the group, which lies in the root, so
  // its being invalid has to come up through both levels although "equality" is complete.
  Add(group, u"isnull");
  ASSERT_EQ(S_OK, root->get_Valid(&valid));
  EXPECT_EQ(VARIANT_FALSE, valid) << "two levels down";
}

// Clear works differently by kind: an operator keeps its operands and empties them, while a
// logoperator loses the conditions below it.
TEST_F(Conditions, ClearDeletesSubConditionsOrEmptiesOperands) {
  CComPtr<IFunction> root = Root();
  CComPtr<IFunction> eq = Add(root, u"equality");
  Add(root, u"or");
  Add(root, u"isnull");
  ASSERT_EQ(S_OK, SetColumn(Op(eq, 1), Column(u"Orders", u"Name")));
  ASSERT_EQ(S_OK, Set(Op(eq, 2), CComVariant(u"x")));
  RecordEvents();
  ASSERT_EQ(S_OK, eq->Clear());
  EXPECT_EQ("=operand, =operand", Log()) << "no ObjectChanging";
  EXPECT_EQ(u"field:empty | const:empty", Shape(eq));
  events.clear();
  ASSERT_EQ(S_OK, root->Clear());
  // One event per deleted condition, three in all, each naming the list. Filled, empty and group
  // conditions are deleted alike.
  EXPECT_EQ("=operands, =operands, =operands", Log());
  EXPECT_EQ(0, Count(root));
  ExpectRoundTrip("clear");
}

// A scripting host knows member names only.
class LateBound {
 public:
  // Calls a member the way a script does: the name is turned into a DISPID, then Invoke is called
  // with it. An unknown name returns the lookup's error and nothing is invoked.
  static HRESULT Call(IDispatch* obj, const char16_t* member, WORD flags, std::vector<CComVariant> args,
                      VARIANT* result = nullptr) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // IDispatch takes its arguments last to first. These are plain VARIANT copies that own
    // nothing; args holds the strings and references and lives until Invoke has returned.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put has to pass its new value as the named argument DISPID_PROPERTYPUT; the value
    // is the first entry of the reversed list.
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    // Takes a result the caller did not ask for and frees it when the call is over.
    CComVariant ignored;
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? result : &ignored, nullptr,
                       nullptr);
  }
  static CComPtr<IDispatch> Get(IDispatch* obj, const char16_t* member, std::vector<CComVariant> args = {}) {
    CComVariant v;
    EXPECT_EQ(S_OK, Call(obj, member, DISPATCH_PROPERTYGET, std::move(args), &v)) << Utf8(member);
    // The returned pointer takes its own reference, since v releases the one it holds on return. A
    // result that is not an object gives a null pointer.
    return v.vt == VT_DISPATCH ? CComPtr<IDispatch>(v.pdispVal) : CComPtr<IDispatch>();
  }
};

// Fills and moves conditions through IDispatch alone; typed interfaces are used only to create the
// detached conditions, to get the column and to check the outcome.
TEST_F(Conditions, ScriptsBuildFillAndMoveConditionsByName) {
  using L = LateBound;
  CComPtr<IDispatch> root = Get<IDispatch>(u"query/function");
  CComPtr<IDispatch> list = L::Get(root, u"Operands");
  ASSERT_TRUE(list);
  for (const char16_t* def : {u"equality", u"contains"}) {
    CComPtr<IFunction> f = Create(def);
    ASSERT_EQ(S_OK, L::Call(list, u"Add", DISPATCH_METHOD, {CComVariant(static_cast<IDispatch*>(f.p))}));
  }
  CComVariant count;
  ASSERT_EQ(S_OK, L::Call(list, u"Count", DISPATCH_PROPERTYGET, {}, &count));
  EXPECT_EQ(2, count.lVal);
  // Items count from 1 and Add appends, so item 2 is the operand that holds "contains".
  CComPtr<IDispatch> second = L::Get(list, u"Item", {CComVariant(2)});
  CComPtr<IDispatch> contains = L::Get(second, u"Value");
  CComPtr<IDispatch> operands = L::Get(contains, u"Operands");
  CComPtr<IDispatch> op1 = L::Get(operands, u"Item", {CComVariant(1)});
  CComPtr<IDispatch> op2 = L::Get(operands, u"Item", {CComVariant(2)});
  CComPtr<ILColumn> name = Column(u"Orders", u"Name");
  ASSERT_EQ(S_OK, L::Call(op1, u"Value", DISPATCH_PROPERTYPUT, {CComVariant(static_cast<IDispatch*>(name.p))}));
  ASSERT_EQ(S_OK, L::Call(op2, u"Value", DISPATCH_PROPERTYPUT, {CComVariant(u"ab'c")}));
  CComVariant text;
  ASSERT_EQ(S_OK, L::Call(op2, u"ValueStr", DISPATCH_PROPERTYGET, {}, &text));
  // The quote in the text comes back as it was put, neither doubled nor removed.
  EXPECT_EQ(u"ab'c", Str(text.bstrVal));
  // Move the "contains" condition to the front; the held operand object
  // follows it.
  ASSERT_EQ(S_OK, L::Call(second, u"Index", DISPATCH_PROPERTYPUT, {CComVariant(1)}));
  CComVariant index;
  ASSERT_EQ(S_OK, L::Call(second, u"Index", DISPATCH_PROPERTYGET, {}, &index));
  EXPECT_EQ(1, index.lVal);
  EXPECT_TRUE(Same(L::Get(list, u"Item", {CComVariant(1)}), second));
  CComVariant valid;
  // The condition object was fetched before the move. It must still reach its element and find
  // both operands filled, although its id has changed with the operand's index.
  ASSERT_EQ(S_OK, L::Call(contains, u"Valid", DISPATCH_PROPERTYGET, {}, &valid));
  EXPECT_EQ(VARIANT_TRUE, valid.boolVal);
  EXPECT_EQ(u"contains", DefName(Sub(Root(), 1)));
  ExpectRoundTrip("late bound");
}

}  // namespace

// A condition's Kind and its operands' definitions are read from the
// definition its `fdefid` names, with the answers that reading them through
// the Definition object gives: for another definition, for an id of an
// element of another kind, of no element, of a definition without a kind,
// and for no fdefid at all.
TEST_F(Conditions, KindAndOperandTypesAnswerAsTheDefinitionDoes) {
  CComPtr<IFunction> leaf = Add(Root(), u"equality");
  ASSERT_EQ(S_OK, SetColumn(Op(leaf, 1), Column(u"Orders", u"Amount")));
  ASSERT_EQ(S_OK, Set(Op(leaf, 2), CComVariant(5)));
  CComQIPtr<IXMLBasedObj> obj(leaf.p);
  CComPtr<IDispatch> nodeDisp;
  ASSERT_EQ(S_OK, obj->get_node(&nodeDisp));
  // The live element in the document. Setting fdefid on it directly allows values that
  // put_Definition would refuse, and leaves the operands as they are.
  CComQIPtr<IXMLDOMElement> function(nodeDisp.p);
  ASSERT_TRUE(function);
  CComPtr<IFunctionDef> noKind = Def(u"less");
  ASSERT_TRUE(noKind);
  CComQIPtr<IXMLBasedObj> noKindObj(noKind.p);
  // Kind and value type have separate results because they can differ: a definition without a kind
  // fails for Kind, while its operand definitions still give operand 2 a type.
  struct Case {
    const char* what;
    std::u16string fdefid;  // empty: no attribute
    HRESULT kind;
    std::u16string kindText;
    HRESULT valueType;
    LONG type;
  } cases[] = {
      {"another definition", Oid(u"functiondefs/functiondef!greater"), S_OK, u"operator", S_OK, 5},
      {"a table", Oid(u"tables/table!Orders"), E_FAIL, u"", E_FAIL, 0},
      {"no element", Oid(u"functiondefs/functiondef!nosuch"), E_FAIL, u"", E_FAIL, 0},
      {"no id form", u"functiondefs", E_FAIL, u"", E_FAIL, 0},
      {"a definition without a kind", Oid(u"functiondefs/functiondef!less"), E_FAIL, u"", S_OK, 5},
      {"no fdefid", u"", E_POINTER, u"", E_POINTER, 0},
  };
  {
    // "less" loses its kind.
    CComPtr<IDispatch> defNode;
    ASSERT_EQ(S_OK, noKindObj->get_node(&defNode));
    CComQIPtr<IXMLDOMElement> def(defNode.p);
    ASSERT_EQ(S_OK, def->removeAttribute(CComBSTR(u"kind")));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fdefid.empty())
      ASSERT_EQ(S_OK, function->removeAttribute(CComBSTR(u"fdefid")));
    else
      ASSERT_EQ(S_OK, function->setAttribute(CComBSTR(u"fdefid"), CComVariant(c.fdefid.c_str())));
    // Through the Definition object.
    CComPtr<IFunctionDef> def;
    // Keeps the first failure of the two steps, getting the definition and reading its kind, so
    // that it can be compared directly with what get_Kind answers on the condition.
    HRESULT byObject = leaf->get_Definition(&def);
    CComBSTR objectKind;
    if (SUCCEEDED(byObject)) byObject = def->get_Kind(&objectKind);
    CComBSTR kind;
    EXPECT_EQ(c.kind, leaf->get_Kind(&kind));
    kind.Empty();  // an out parameter is written, never freed, by the callee
    EXPECT_EQ(byObject, leaf->get_Kind(&kind));
    EXPECT_EQ(c.kindText, Str(kind));
    EXPECT_EQ(Str(objectKind), Str(kind));
    // A start value that no row expects. The failing rows expect 0, so get_ValueType has to write
    // its out parameter even when it returns an error.
    LONG type = -7;
    EXPECT_EQ(c.valueType, Op(leaf, 2)->get_ValueType(&type));
    EXPECT_EQ(c.type, type);
    // The text of the constant follows its type.
    CComBSTR shown;
    // The text must be readable in every row, including those where the value type cannot be
    // found.
    EXPECT_EQ(S_OK, Op(leaf, 2)->get_ValueStr(&shown));
    EXPECT_EQ(u"5", Str(shown));
  }
}
