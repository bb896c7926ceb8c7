// A form in a test: the Schema control (created by its ProgID from liblr.so
// registered into a fresh store) beside stand-in UI controls, placed, saved
// and loaded through a stream and through a storage, bound at load time;
// corrupt persisted streams and form files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/core_library.h"
#include "../common/reload_check.h"
#include "../common/stream_bytes.h"
#include "../common/test_factory.h"
#include "../schema/SchemaTestDocs.h"
#include "com/com.h"
#include "com/ole.h"
#include "com/strconv.h"
#include "lr_i.h"
#include "ole/form.h"
#include "standin.h"
#include "xml/dom.h"

namespace fs = std::filesystem;
using namespace formtest;
using lr::ole::ControlPlace;
using lr::ole::Form;
using lr::ole::FormPersistence;
using schematest::Str;

namespace {

using lrtest::Bytes;
using lrtest::StreamBytes;
using lrtest::StreamOf;

ULONG U32At(const Bytes& b, size_t at) {
  return ULONG(b[at]) | (ULONG(b[at + 1]) << 8) | (ULONG(b[at + 2]) << 16) | (ULONG(b[at + 3]) << 24);
}
void PutU32(Bytes& b, size_t at, ULONG v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = BYTE(v >> (8 * i));
}
void AppendU32(Bytes& b, ULONG v) {
  for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}
// A length-prefixed UTF-16 string as the persisted state holds it.
void AppendString(Bytes& b, std::u16string_view s) {
  AppendU32(b, static_cast<ULONG>((s.size() + 1) * 2));
  for (char16_t c : s) {
    b.push_back(BYTE(c));
    b.push_back(BYTE(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
}
std::u16string StringAt(const Bytes& b, size_t at) {
  ULONG cb = U32At(b, at);
  std::u16string s;
  for (size_t i = 0; i + 2 < cb; i += 2) s += char16_t(b[at + 4 + i] | (b[at + 5 + i] << 8));
  return s;
}

// The two strings of a Schema control's persisted state.
struct PersistedState {
  std::u16string props;
  std::u16string document;
  Bytes documentBytes;  // the second string with its prefix
};
// The second prefix follows the first string directly: if that string takes 8 bytes, it is at
// offset 12. The document bytes run to the end of the stream, so any extra trailing data would
// show up in a comparison.
PersistedState Split(const Bytes& b) {
  PersistedState p;
  ULONG first = U32At(b, 0);
  p.props = StringAt(b, 0);
  p.document = StringAt(b, 4 + first);
  p.documentBytes.assign(b.begin() + 4 + first, b.end());
  return p;
}

bool Contains(const std::u16string& hay, std::u16string_view needle) {
  return hay.find(needle) != std::u16string::npos;
}

// Late-bound property access, as a host's script would do it.
class Driver {
 public:
  explicit Driver(IDispatch* d) : m_d(d) {}
  // Clears the variant first so that a value from an earlier read is released; the caller must
  // therefore pass an initialised one.
  HRESULT GetProperty(DISPID id, VARIANT* v) {
    VariantClear(v);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return m_d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, v, nullptr, nullptr);
  }
  HRESULT GetPropertyByName(const char16_t* name, VARIANT* v) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = Id(name, &id);
    return FAILED(hr) ? hr : GetProperty(id, v);
  }
  // A property put needs its value passed as the named argument DISPID_PROPERTYPUT; without that
  // name the call would not be a valid assignment. The value is a copy owned by this method, so
  // its address stays valid for the call.
  HRESULT PutPropertyByName(const char16_t* name, CComVariant v) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = Id(name, &id);
    if (FAILED(hr)) return hr;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&v, &named, 1, 1};
    return m_d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  }

 private:
  HRESULT Id(const char16_t* name, DISPID* id) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return m_d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
  }
  CComPtr<IDispatch> m_d;
};

// Text that cannot be converted gives "?", so that a failure message can still be printed.
std::string U8(const std::u16string& s) { return lr::Utf16ToUtf8(s).value_or("?"); }

class FormHost : public ::testing::Test, protected lrtest::CoreLibrary {
 protected:
  void SetUp() override {
    Open("form_");
    // A fatal failure inside Open returns only from Open, so it has to be checked for here before
    // going on.
    if (HasFatalFailure()) return;
    // Kinds 0 to 4 each get a class of their own. The factory captures kind by value because it
    // runs long after the loop has ended, and it returns the object by way of IDispatch, the same
    // path AddStandIn casts back along.
    for (int kind = 0; kind < 5; ++kind)
      ASSERT_EQ(TestClassFactory::Register(StandInClsid(kind),
                                           [kind]() -> IUnknown* { return static_cast<IDispatch*>(new StandIn(kind)); }),
                S_OK);
  }
  void TearDown() override {
    for (int kind = 0; kind < 5; ++kind) lr::RevokeBuiltinClass(StandInClsid(kind));
    Close();
  }

  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
  // file, so it is complete by the time a caller gets the path.
  std::u16string WriteFile(const std::string& name, const std::u16string& text) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << U8(text);
    return *lr::Utf8ToUtf16(p.string());
  }

  // Creates the control by its ProgID at left 10 and top 20, the position the round trip test
  // looks for after loading. The control has no document until one is loaded.
  CComPtr<ISchema> AddSchema(Form& form, std::u16string_view name = u"Schema1") {
    CComPtr<IUnknown> unk;
    EXPECT_EQ(form.AddControl(u"Lr.Schema", name, ControlPlace{10, 20, 32, 32}, &unk), S_OK);
    CComQIPtr<ISchema> schema(unk);
    EXPECT_TRUE(schema);
    return schema;
  }

  StandIn* AddStandIn(Form& form, int kind, std::u16string_view name, std::u16string_view schemaName) {
    CComPtr<IUnknown> unk;
    EXPECT_EQ(form.AddControl(StandInClsid(kind), name, ControlPlace{0, 0, 100, 100}, &unk), S_OK);
    auto* standIn = static_cast<StandIn*>(static_cast<IDispatch*>(CComQIPtr<IDispatch>(unk).p));
    standIn->schemaControlName = std::u16string(schemaName);
    return standIn;
  }

  // The counter gives each document a file of its own, doc1.xml, doc2.xml and so on, so a later
  // load cannot overwrite an earlier file. A failed assertion here ends only this helper, and the
  // calling test goes on.
  void LoadDoc(ISchema* schema, const std::u16string& text) {
    ASSERT_EQ(schema->load(CComVariant(WriteFile("doc" + std::to_string(++files) + ".xml", text))), S_OK)
        << U8(lrtest::ErrorText());
  }

  // Gives an empty string when there is no document node, so results can be compared without a
  // null check.
  static std::u16string DocXml(ISchema* schema) {
    CComPtr<IDispatch> disp;
    EXPECT_EQ(schema->get_Schema(&disp), S_OK);
    CComQIPtr<IXMLDOMNode> node(disp);
    CComBSTR xml;
    if (node) node->get_xml(&xml);
    return Str(xml);
  }

  // By default saving also clears the control's dirty flag, just as a host's save would; pass
  // FALSE to look at the bytes without changing that state.
  static Bytes Persist(IUnknown* control, BOOL clearDirty = TRUE) {
    CComQIPtr<IPersistStreamInit> p(control);
    CComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    EXPECT_EQ(p->Save(s, clearDirty), S_OK);
    return StreamBytes(s);
  }

  // Returns the result unchecked because several tests expect the load to fail.
  static HRESULT Restore(IUnknown* control, const Bytes& b) {
    CComQIPtr<IPersistStreamInit> p(control);
    return p->Load(StreamOf(b));
  }

  int files = 0;
};

// The settings a test changes from their defaults, and reads back.
struct Settings {
  ResultTableName tables;
  ResultFieldName fields;
  CComBSTR dq, delim, sq, dt, dtSql, boolTrue, boolFalse;
  VARIANT_BOOL useDq, formatOutput, brackets, qualified;
  TablesJoinType join;

  static Settings Read(ISchema* s) {
    // Zeroes the plain members, so a getter that fails leaves a fixed value behind instead of a
    // random one.
    Settings r{};
    s->get_ResultTablesName(&r.tables);
    s->get_ResultFieldsName(&r.fields);
    s->get_ConstDoubleQuoteSubstitute(&r.dq);
    s->get_IdDelimiter(&r.delim);
    s->get_ConstSingleQuoteSubstitute(&r.sq);
    s->get_ConstUseDoubleQuotes(&r.useDq);
    s->get_ConstDateTimeFormat(&r.dt);
    s->get_ConstDateTimeFormatSQL(&r.dtSql);
    s->get_JoinType(&r.join);
    s->get_ConstBoolTrue(&r.boolTrue);
    s->get_ConstBoolFalse(&r.boolFalse);
    s->get_FormatOutput(&r.formatOutput);
    s->get_UseSquareBrackets(&r.brackets);
    s->get_UseQualifiedColumns(&r.qualified);
    return r;
  }
  // Compares member by member so that a failure names the setting. The strings go through Str,
  // which compares their text and not their pointers.
  void ExpectEq(const Settings& o) const {
    EXPECT_EQ(tables, o.tables);
    EXPECT_EQ(fields, o.fields);
    EXPECT_EQ(Str(dq), Str(o.dq));
    EXPECT_EQ(Str(delim), Str(o.delim));
    EXPECT_EQ(Str(sq), Str(o.sq));
    EXPECT_EQ(useDq, o.useDq);
    EXPECT_EQ(Str(dt), Str(o.dt));
    EXPECT_EQ(Str(dtSql), Str(o.dtSql));
    EXPECT_EQ(join, o.join);
    EXPECT_EQ(Str(boolTrue), Str(o.boolTrue));
    EXPECT_EQ(Str(boolFalse), Str(o.boolFalse));
    EXPECT_EQ(formatOutput, o.formatOutput);
    EXPECT_EQ(brackets, o.brackets);
    EXPECT_EQ(qualified, o.qualified);
  }
};

// Several values are chosen to strain the XML they are saved in: <"&"> must be escaped, and others
// hold quotes or a character outside ASCII. The delimiter must be set before a document whose ids
// use "#" is loaded, so callers run this before LoadDoc.
void ChangeAllSettings(ISchema* s) {
  ASSERT_EQ(s->put_ResultTablesName(ResultTableName_DBName), S_OK);
  ASSERT_EQ(s->put_ResultFieldsName(ResultFieldName_DBName), S_OK);
  ASSERT_EQ(s->put_ConstDoubleQuoteSubstitute(CComBSTR(u"<\"&\">")), S_OK);
  ASSERT_EQ(s->put_IdDelimiter(CComBSTR(u"#")), S_OK);
  ASSERT_EQ(s->put_ConstSingleQuoteSubstitute(CComBSTR(u"\u00e9'")), S_OK);
  ASSERT_EQ(s->put_ConstUseDoubleQuotes(VARIANT_TRUE), S_OK);
  ASSERT_EQ(s->put_ConstDateTimeFormat(CComBSTR(u"dd/MM/yyyy")), S_OK);
  ASSERT_EQ(s->put_ConstDateTimeFormatSQL(CComBSTR(u"''''MM/dd/yy''''")), S_OK);
  ASSERT_EQ(s->put_JoinType(static_cast<TablesJoinType>(1)), S_OK);
  ASSERT_EQ(s->put_ConstBoolTrue(CComBSTR(u"True")), S_OK);
  ASSERT_EQ(s->put_ConstBoolFalse(CComBSTR(u"False")), S_OK);
  ASSERT_EQ(s->put_FormatOutput(VARIANT_FALSE), S_OK);
  ASSERT_EQ(s->put_UseSquareBrackets(VARIANT_FALSE), S_OK);
  ASSERT_EQ(s->put_UseQualifiedColumns(VARIANT_FALSE), S_OK);
}

// The test document with ids under the delimiter "#".
std::u16string HashDelimitedDoc() {
  // Only the two parts whose text refers to other objects by id are replaced; the rest of the test
  // document is used as it is.
  schematest::Parts p;
  p.selected = u"<selcolumn ref=\"" + schematest::Oid(u"ltables/ltable#Orders/lcolumns/lcolumn#OrderID") + u"\"/>";
  p.function = u"<function fdefid=\"" + schematest::Oid(u"functiondefs/functiondef#and") + u"\"><operands/></function>";
  return p.Text();
}

}  // namespace

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------
TEST_F(FormHost, SettingsExtentAndDocumentRoundTripThroughStreamAndStorage) {
  // Everything is run for both ways of saving, since the outcome for a host has to be the same.
  for (FormPersistence how : {FormPersistence::Stream, FormPersistence::Storage}) {
    SCOPED_TRACE(how == FormPersistence::Stream ? "stream" : "storage");
    Form form;
    StandIn* list = AddStandIn(form, 1, u"FList1", u"Schema1");
    CComPtr<ISchema> schema = AddSchema(form);
    ChangeAllSettings(schema);
    LoadDoc(schema, HashDelimitedDoc());
    CComQIPtr<IOleObject> ole(schema);
    // A size that is deliberately not kept: the control turns it into 700 by 700, which is what
    // the saved _cx and _cy and the loaded extent must show.
    SIZEL size{4000, 2500};
    ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &size), S_OK);
    // Taken after all changes and before the first save, so that they serve as the reference both
    // for the live control and for the loaded one.
    const Settings before = Settings::Read(schema);
    const std::u16string liveDoc = DocXml(schema);
    ASSERT_TRUE(Contains(liveDoc, u"oid=\""));

    // The control's own bytes: no object id in the document part, and the
    // live document keeps them.
    PersistedState state = Split(Persist(schema));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(state.props.rfind(u"<data><_cx>700</_cx><_cy>700</_cy><ResultTablesName>", 0), 0u) << U8(state.props);
    // One element per entry of the property map, in its order.
    std::vector<std::u16string> names;
    // Collects the names of the opening tags. The search starts at 1 to pass over <data>, and
    // closing tags are skipped, so <_cx>700</_cx> gives _cx once. Markup characters inside values
    // are escaped; if they were not, the value <"&"> would show up here as a further name.
    for (size_t at = state.props.find(u'<', 1); at != std::u16string::npos; at = state.props.find(u'<', at + 1)) {
      if (state.props[at + 1] == u'/') continue;
      size_t end = state.props.find_first_of(u">/ ", at);
      names.push_back(state.props.substr(at + 1, end - at - 1));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{
                         u"_cx", u"_cy", u"ResultTablesName", u"ResultFieldsName", u"ConstDoubleQuoteSubstitute",
                         u"IdDelimiter", u"ConstSingleQuoteSubstitute", u"ConstUseDoubleQuotes",
                         u"ConstDateTimeFormat", u"ConstDateTimeFormatSQL", u"JoinType", u"ConstBoolTrue",
                         u"ConstBoolFalse", u"FormatOutput", u"UseSquareBrackets", u"UseQualifiedColumns"}));
    // Object ids are left out of the saved copy only. The next two checks show that saving did not
    // strip them from the document in use.
    EXPECT_FALSE(Contains(state.document, u"oid")) << U8(state.document);
    EXPECT_TRUE(Contains(DocXml(schema), u"oid=\""));
    EXPECT_EQ(DocXml(schema), liveDoc);

    CComPtr<IStream> file;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &file), S_OK);
    ASSERT_EQ(form.Save(file, how), S_OK);
    LARGE_INTEGER zero{};
    // Saving leaves the stream position at the end, so it must go back to the start before the
    // load.
    file->Seek(zero, STREAM_SEEK_SET, nullptr);

    Form again;
    // Load is not told how the form was saved; the file itself records that for each control.
    ASSERT_EQ(again.Load(file), S_OK) << U8(lrtest::ErrorText());
    ASSERT_EQ(again.Names(), (std::vector<std::u16string>{u"FList1", u"Schema1"}));
    ControlPlace place{};
    ASSERT_EQ(again.GetPlace(u"Schema1", &place), S_OK);
    EXPECT_EQ(place.left, 10);
    EXPECT_EQ(place.top, 20);
    CComPtr<IUnknown> unk;
    ASSERT_EQ(again.GetControl(u"Schema1", &unk), S_OK);
    CComQIPtr<ISchema> loaded(unk);
    ASSERT_TRUE(loaded);
    Settings::Read(loaded).ExpectEq(before);
    SIZEL extent{};
    ASSERT_EQ(CComQIPtr<IOleObject>(loaded)->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(extent.cx, 700);
    EXPECT_EQ(extent.cy, 700);
    EXPECT_EQ(DocXml(loaded), liveDoc);
    // Restoring the settings counts as loading and not as a change, so a newly loaded control has
    // nothing to save.
    EXPECT_EQ(CComQIPtr<IPersistStreamInit>(loaded)->IsDirty(), S_FALSE);

    // The stand-in came back with its name and was bound by the Schema
    // control at the end of its load.
    CComPtr<IUnknown> listUnk;
    ASSERT_EQ(again.GetControl(u"FList1", &listUnk), S_OK);
    auto* list2 = static_cast<StandIn*>(static_cast<IDispatch*>(CComQIPtr<IDispatch>(listUnk).p));
    EXPECT_EQ(list2->schemaControlName, u"Schema1");
    // Compares COM identity, because the two pointers may be different interfaces of one object.
    EXPECT_TRUE(list2->schemaControl.IsEqualObject(loaded));
    EXPECT_FALSE(list->schemaControl);  // the first form never loaded

    // The document the stream carried loads back and saves to the same text.
    CComPtr<ISchema> fresh;
    ASSERT_EQ(fresh.CoCreateInstance(u"Lr.Schema"), S_OK);
    // This control is on no form and has default settings. The persisted document refers to its
    // parts with "#", so the delimiter has to be set before the text is loaded.
    ASSERT_EQ(fresh->put_IdDelimiter(CComBSTR(u"#")), S_OK);
    lrtest::ExpectSchemaTextReloads(fresh, U8(state.document), dir / "persisted.xml");
  }
}

TEST_F(FormHost, DirtyAfterResetFunctionDefsAndClearedBySaveWithClearDirty) {
  Form form;
  CComPtr<ISchema> schema = AddSchema(form);
  LoadDoc(schema, schematest::Parts().Text());
  CComQIPtr<IPersistStreamInit> psi(schema);
  CComQIPtr<IPersistStorage> pst(schema);
  // Sets the starting point: loading a document may have left the control dirty, and this save
  // clears that.
  Persist(schema, TRUE);
  EXPECT_EQ(psi->IsDirty(), S_FALSE);
  ASSERT_EQ(schema->ResetFunctionDefs(), S_OK);
  EXPECT_EQ(psi->IsDirty(), S_OK);
  // Both persistence interfaces report the same dirty state, so a save through either one is seen
  // by the other.
  EXPECT_EQ(pst->IsDirty(), S_OK);
  // A save that does not ask for clearing, such as one to a copy, must leave the control dirty.
  Persist(schema, FALSE);
  EXPECT_EQ(psi->IsDirty(), S_OK);
  Persist(schema, TRUE);
  EXPECT_EQ(psi->IsDirty(), S_FALSE);

  // Through a storage: the same bytes in "Contents"; same-as-load clears.
  ASSERT_EQ(schema->ResetFunctionDefs(), S_OK);
  CComPtr<IStorage> storage;
  ASSERT_EQ(lr::CreateMemoryStorage(&storage), S_OK);
  // TRUE says that this is the storage the control belongs to, so this save also clears the dirty
  // state.
  ASSERT_EQ(pst->Save(storage, TRUE), S_OK);
  EXPECT_EQ(psi->IsDirty(), S_FALSE);
  CComPtr<IStream> contents;
  ASSERT_EQ(storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &contents), S_OK);
  // The storage's "Contents" stream holds exactly what a stream save writes, so the two formats
  // cannot drift apart.
  EXPECT_EQ(StreamBytes(contents), Persist(schema));
}

TEST_F(FormHost, ThousandsOfTablesRoundTripThroughAFormFile) {
  schematest::Parts p;
  std::u16string tables = u"<tables>";
  for (int i = 0; i < 3000; ++i) {
    std::u16string n = u"T" + *lr::Utf8ToUtf16(std::to_string(i));
    tables += u"<table name=\"" + n + u"\"><columns><column name=\"ID\" type=\"Integer\"/>"
              u"<column name=\"Label\" type=\"BSTR\"/></columns><keys/></table>";
  }
  // Puts the 3000 generated tables, T0 to T2999, in front of the ones in the test document by
  // replacing its opening tag with the new text. The document's own two tables follow, which gives
  // the 3002 expected below.
  p.tables = tables + p.tables.substr(std::u16string_view(u"<tables>").size());
  Form form;
  CComPtr<ISchema> schema = AddSchema(form);
  LoadDoc(schema, p.Text());
  const std::u16string live = DocXml(schema);
  std::u16string path = *lr::Utf8ToUtf16((dir / "big.lrform").string());
  ASSERT_EQ(form.SaveToFile(path.c_str()), S_OK);

  Form again;
  ASSERT_EQ(again.LoadFromFile(path.c_str()), S_OK) << U8(lrtest::ErrorText());
  CComPtr<IUnknown> unk;
  ASSERT_EQ(again.GetControl(u"Schema1", &unk), S_OK);
  CComQIPtr<ISchema> loaded(unk);
  CComPtr<ITables> t;
  ASSERT_EQ(loaded->get_Tables(&t), S_OK);
  LONG count = 0;
  ASSERT_EQ(t->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3002);
  // The count alone would not show lost columns or changed order, so the full text is compared as
  // well.
  EXPECT_EQ(DocXml(loaded), live);
}

// ---------------------------------------------------------------------------
// A persisted document that does not parse or validate
// ---------------------------------------------------------------------------
TEST_F(FormHost, BadDocumentPartLoadsThePlaceholderAndIsWrittenBackUnchanged) {
  struct Case {
    const char* what;
    std::u16string text;
    bool zeroLength = false;  // a count of 0 and nothing after it
  };
  const Case cases[] = {
      {"garbage XML", u"<schema><tables><table name=\"A\"></schema> trailing \u00e9\u4e2d"},
      {"empty text", u""},
      {"zero-length part", u"", true},
      {"does not validate", u"<schema><tables/><nonsense/></schema>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form form;
    CComPtr<ISchema> schema = AddSchema(form);
    LoadDoc(schema, schematest::Parts().Text());
    PersistedState good = Split(Persist(schema));
    Bytes stream;
    AppendString(stream, good.props);
    size_t docAt = stream.size();
    if (c.zeroLength) AppendU32(stream, 0);
    else AppendString(stream, c.text);
    const Bytes original(stream.begin() + static_cast<std::ptrdiff_t>(docAt), stream.end());

    int loadedEvents = 0;
    auto* sink = new schematest::VtableSink([&](const char* ev, BSTR, IDispatch*, BSTR, VARIANT*, VARIANT*) {
      if (std::strcmp(ev, "SchemaLoaded") == 0) ++loadedEvents;
    });
    ASSERT_NE(schematest::Advise(schema, IID_ISchemaEvents, sink), 0u);
    sink->Release();

    SetErrorInfo(0, nullptr);
    ASSERT_EQ(Restore(schema, stream), S_OK);
    EXPECT_EQ(loadedEvents, 1);
    EXPECT_NE(lrtest::ErrorText(), u"(no error information)");
    // The placeholder: its one table "<blank>".
    CComPtr<ITables> tables;
    ASSERT_EQ(schema->get_Tables(&tables), S_OK);
    LONG count = -1;
    ASSERT_EQ(tables->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(Contains(DocXml(schema), u"name=\"&lt;blank&gt;\""));

    // The next save writes the original text back, byte for byte, and
    // again after another round.
    Bytes saved = Persist(schema);
    PersistedState s = Split(saved);
    EXPECT_EQ(s.documentBytes, original);
    ASSERT_EQ(Restore(schema, saved), S_OK);
    EXPECT_EQ(Split(Persist(schema)).documentBytes, original);

    // A document loaded meanwhile is what the next save writes.
    LoadDoc(schema, schematest::Parts().Text());
    EXPECT_EQ(Split(Persist(schema)).document, good.document);
  }
}

TEST_F(FormHost, ASecondLoadDropsTheObjectsOfTheOldDocument) {
  Form form;
  CComPtr<ISchema> schema = AddSchema(form);
  LoadDoc(schema, schematest::Parts().Text());
  Bytes saved = Persist(schema);
  // Held through the reload, so the old object stays alive and a new one cannot appear at its
  // address and pass for it.
  CComPtr<ITables> before;
  ASSERT_EQ(schema->get_Tables(&before), S_OK);
  CComPtr<IDispatch> table;
  ASSERT_EQ(schema->GetObject(CComBSTR(schematest::Oid(u"tables/table!Orders").c_str()), &table), S_OK);

  ASSERT_EQ(Restore(schema, saved), S_OK);
  CComPtr<ITables> after;
  ASSERT_EQ(schema->get_Tables(&after), S_OK);
  // The same bytes are loaded again, yet the objects are new: one obtained before a load does not
  // stand for the document after it.
  EXPECT_FALSE(after.IsEqualObject(before));
  CComPtr<IDispatch> table2;
  ASSERT_EQ(schema->GetObject(CComBSTR(schematest::Oid(u"tables/table!Orders").c_str()), &table2), S_OK);
  EXPECT_FALSE(table2.IsEqualObject(table));
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------
TEST_F(FormHost, LoadBindsTheUiControlsThatNameTheSchemaControlAndHaveNone) {
  Form form;
  CComPtr<ISchema> other;
  // A second Schema control that is not on the form; it serves as the existing binding in the
  // "bound already" case.
  ASSERT_EQ(other.CoCreateInstance(u"Lr.Schema"), S_OK);
  // The flag bound tells whether this load is expected to bind the control. It is false for the
  // one bound beforehand, which has to keep its other Schema control.
  struct Case {
    const char* what;
    int kind;
    std::u16string schemaName;
    bool alreadyBound;
    bool bound;
  };
  // Binding needs three things: a UI control, which kinds 0 to 3 are and kind 4 is not; a name
  // equal to Schema1, case included; and no Schema control set yet. Each of the failing cases
  // breaks just one of them.
  const Case cases[] = {
      {"DBTree naming it", 0, u"Schema1", false, true},
      {"FList naming it", 1, u"Schema1", false, true},
      {"FTree naming it", 2, u"Schema1", false, true},
      {"composite naming it", 3, u"Schema1", false, true},
      {"bound already", 1, u"Schema1", true, false},
      {"name differs in case", 2, u"schema1", false, false},
      {"another name", 0, u"Schema2", false, false},
      {"empty name", 0, u"", false, false},
      {"not a UI control", 4, u"Schema1", false, false},
  };
  std::vector<StandIn*> standIns;
  int i = 0;
  for (const Case& c : cases) {
    // Names must be unique on a form, so they are numbered Ctl0, Ctl1 and so on.
    StandIn* s = AddStandIn(form, c.kind, u"Ctl" + *lr::Utf8ToUtf16(std::to_string(i++)), c.schemaName);
    if (c.alreadyBound) s->schemaControl = CComQIPtr<IDispatch>(other);
    standIns.push_back(s);
  }
  CComPtr<ISchema> schema = AddSchema(form);
  LoadDoc(schema, schematest::Parts().Text());
  ASSERT_EQ(Restore(schema, Persist(schema)), S_OK);
  for (size_t k = 0; k < standIns.size(); ++k) {
    SCOPED_TRACE(cases[k].what);
    EXPECT_EQ(standIns[k]->schemaControl.IsEqualObject(schema), cases[k].bound);
    if (cases[k].alreadyBound) {
      EXPECT_TRUE(standIns[k]->schemaControl.IsEqualObject(other));
    }
    // The counter also shows that a control was bound once in all, so neither adding the Schema
    // control nor loading its document did any binding of its own.
    EXPECT_EQ(standIns[k]->bindings, cases[k].bound ? 1 : 0);
  }
  // Bound controls are left alone by the next load.
  ASSERT_EQ(Restore(schema, Persist(schema)), S_OK);
  // Its Schema control is set by now, so it meets the same rule as the "bound already" case.
  EXPECT_EQ(standIns[0]->bindings, 1);
}

TEST_F(FormHost, ASchemaControlOffAFormLoadsWithoutBinding) {
  // Created directly, without a form, so there is no container in which to look for UI controls.
  // The load must succeed all the same.
  CComPtr<ISchema> schema;
  ASSERT_EQ(schema.CoCreateInstance(u"Lr.Schema"), S_OK);
  LoadDoc(schema, schematest::Parts().Text());
  EXPECT_EQ(Restore(schema, Persist(schema)), S_OK);
  CComPtr<ITables> tables;
  EXPECT_EQ(schema->get_Tables(&tables), S_OK);
}

// ---------------------------------------------------------------------------
// Extent, pages, class information
// ---------------------------------------------------------------------------
TEST_F(FormHost, AnyNewExtentBecomes700By700) {
  Form form;
  CComPtr<ISchema> schema = AddSchema(form);
  // Placed as new: no document yet.
  CComPtr<ILTables> none;
  // A newly placed control has no document, and asking for part of one is an error instead of an
  // empty result.
  EXPECT_EQ(schema->get_LTables(&none), LR_HR(0x80000001));
  CComQIPtr<IOleObject> ole(schema);
  SIZEL now{};
  ASSERT_EQ(ole->GetExtent(DVASPECT_CONTENT, &now), S_OK);
  EXPECT_EQ(now.cx, 1000);
  EXPECT_EQ(now.cy, 1000);
  // The steps run in order on one control, so each starts from the size the previous one left.
  struct Step {
    SIZEL asked;
    LONG cx, cy;
  };
  // Asking for the current size changes nothing, so the first step keeps 1000 by 1000. A
  // difference of one unit, as in 1000 by 999, gives 700 by 700, and from then on every request
  // ends there, 0 by 0 included.
  const Step steps[] = {
      {{1000, 1000}, 1000, 1000}, {{1000, 999}, 700, 700}, {{700, 700}, 700, 700},
      {{5000, 5000}, 700, 700},   {{1, 700}, 700, 700},    {{0, 0}, 700, 700},
  };
  for (const Step& s : steps) {
    // SetExtent takes a pointer to a size it could modify, so it gets a copy of the constant step.
    SIZEL asked = s.asked;
    // Asks for the thumbnail aspect while the check reads the content aspect: the control does not
    // tell them apart when setting its size.
    EXPECT_EQ(ole->SetExtent(DVASPECT_THUMBNAIL, &asked), S_OK);
    ASSERT_EQ(ole->GetExtent(DVASPECT_CONTENT, &now), S_OK);
    EXPECT_EQ(now.cx, s.cx) << s.asked.cx << "x" << s.asked.cy;
    EXPECT_EQ(now.cy, s.cy);
  }
}

TEST_F(FormHost, PagesSiteAndAmbientChangesOfTheSchemaControl) {
  Form form;
  CComPtr<ISchema> schema = AddSchema(form);
  CComQIPtr<ISpecifyPropertyPages> pages(schema);
  ASSERT_TRUE(pages);
  CAUUID uuids{};
  ASSERT_EQ(pages->GetPages(&uuids), S_OK);
  // Asserted before the elements are read, since indexing a shorter array would go out of bounds.
  ASSERT_EQ(uuids.cElems, 2u);
  EXPECT_EQ(uuids.pElems[0], CLSID_SchemaProp);
  EXPECT_EQ(uuids.pElems[1], CLSID_SchemaProp2);
  // The control allocates the array and the caller has to free it with the COM allocator.
  CoTaskMemFree(uuids.pElems);

  CComQIPtr<IOleControl> control(schema);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE), S_OK);
  form.SetUserMode(false);
  CComQIPtr<IPersist> persist(schema);
  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Schema);
  CComPtr<IOleClientSite> site;
  ASSERT_EQ(CComQIPtr<IOleObject>(schema)->GetClientSite(&site), S_OK);
  CComPtr<IOleClientSite> formSite;
  ASSERT_EQ(form.GetSite(u"Schema1", &formSite), S_OK);
  // The control must hold the very site the form made for it, since it finds its container and the
  // ambient properties through that.
  EXPECT_EQ(site.p, formSite.p);
}

// A control that offers IQuickActivate gets its site and the ambients in
// that one call, and ends as a control sited call by call: the same site,
// user mode, ambient colours and font; later ambient changes reach both.
TEST_F(FormHost, AQuickActivatingControlIsSitedInOneCallWithTheSameState) {
  const CLSID quickClsid = StandInClsid(5);
  ASSERT_EQ(TestClassFactory::Register(quickClsid,
                                       []() -> IUnknown* { return static_cast<IDispatch*>(new StandIn(4, true)); }),
            S_OK);
  FONTDESC fd;
  fd.lpstrName = const_cast<LPOLESTR>(u"Serif");
  CComPtr<IFontDisp> font;
  ASSERT_EQ(OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&font)), S_OK);
  auto add = [](Form& form, REFCLSID clsid, std::u16string_view name) {
    CComPtr<IUnknown> unk;
    EXPECT_EQ(form.AddControl(clsid, name, ControlPlace{0, 0, 50, 50}, &unk), S_OK);
    return static_cast<StandIn*>(static_cast<IDispatch*>(CComQIPtr<IDispatch>(unk).p));
  };
  auto same = [](IUnknown* a, IUnknown* b) {
    CComPtr<IUnknown> ua, ub;
    if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    return ua.p == ub.p;
  };
  struct {
    bool userMode;
    bool withFont;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userMode ? "user mode" : "design mode");
    Form form;
    form.SetUserMode(c.userMode);
    form.SetBackColor(RGB(1, 2, 3));
    form.SetForeColor(RGB(4, 5, 6));
    if (c.withFont) form.SetFont(font);
    StandIn* plain = add(form, StandInClsid(4), u"Plain");
    StandIn* quick = add(form, quickClsid, u"Quick");
    ASSERT_TRUE(plain && quick);
    EXPECT_EQ(plain->siteCalls, 1);
    EXPECT_EQ(plain->quickActivations, 0);
    EXPECT_EQ(quick->siteCalls, 0);
    EXPECT_EQ(quick->quickActivations, 1);
    for (StandIn* s : {plain, quick}) {
      CComPtr<IOleClientSite> site;
      ASSERT_EQ(form.GetSite(s == plain ? u"Plain" : u"Quick", &site), S_OK);
      EXPECT_EQ(s->m_spClientSite.p, site.p);
      EXPECT_EQ(s->m_bUserMode, c.userMode);
      EXPECT_EQ(s->m_clrAmbientBack, RGB(1, 2, 3));
      EXPECT_EQ(s->m_clrAmbientFore, RGB(4, 5, 6));
      EXPECT_TRUE(same(s->m_spAmbientFont, c.withFont ? font.p : nullptr));
    }
    form.SetBackColor(RGB(7, 8, 9));
    form.SetFont(c.withFont ? nullptr : font.p);
    form.SetUserMode(!c.userMode);
    for (StandIn* s : {plain, quick}) {
      EXPECT_EQ(s->m_clrAmbientBack, RGB(7, 8, 9));
      EXPECT_TRUE(same(s->m_spAmbientFont, c.withFont ? nullptr : font.p));
      EXPECT_EQ(s->m_bUserMode, !c.userMode);
    }
  }
  lr::RevokeBuiltinClass(quickClsid);
}

// ---------------------------------------------------------------------------
// Corrupt persisted streams
// ---------------------------------------------------------------------------
TEST_F(FormHost, CorruptPersistedStreamsFailCleanlyAndKeepWhatTheControlHolds) {
  Form form;
  CComPtr<ISchema> schema = AddSchema(form);
  LoadDoc(schema, schematest::Parts().Text());
  // Each case is derived from this valid state, so a failure comes from the one change made to it.
  const Bytes good = Persist(schema);
  const ULONG propsBytes = U32At(good, 0);
  // Skips the four-byte prefix and the properties string, which gives the offset of the document's
  // own prefix.
  const size_t docAt = 4 + propsBytes;

  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Copies the first n bytes, which cuts the stream at a chosen place; n must not exceed its
  // length.
  auto truncated = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  cases.push_back({"empty stream", {}});
  cases.push_back({"half a prefix", truncated(2)});
  cases.push_back({"properties cut short", truncated(40)});
  cases.push_back({"document prefix missing", truncated(docAt)});
  // Leaves three of the four bytes of the count, so the reader must not take an incomplete number
  // as a length.
  cases.push_back({"document prefix cut", truncated(docAt + 3)});
  cases.push_back({"document cut short", truncated(good.size() - 10)});
  // Counts far beyond the data, which must not lead to a huge allocation or a wrapped sum. The
  // last one is only two too many: it is even and plausible, but takes in the first half of the
  // document's prefix, so that what follows is out of step.
  for (ULONG bad : {0xFFFFFFF0u, 0x7FFFFFFEu, 0x10000000u, propsBytes + 2}) {
    Bytes b = good;
    PutU32(b, 0, bad);
    cases.push_back({"huge properties count", b});
  }
  // The document is the last thing in the stream, so even a count two bytes too large runs past
  // the end.
  for (ULONG bad : {0xFFFFFFFEu, 0x20000000u, U32At(good, docAt) + 2}) {
    Bytes b = good;
    PutU32(b, docAt, bad);
    cases.push_back({"huge document count", b});
  }
  // UTF-16 text has two bytes per character, so an odd count cannot be right, whether it is tiny
  // or just one less than the true one.
  for (ULONG odd : {1u, 7u, propsBytes - 1}) {
    Bytes b = good;
    PutU32(b, 0, odd);
    cases.push_back({"odd properties count", b});
  }
  {
    Bytes b = good;
    PutU32(b, docAt, U32At(good, docAt) - 1);
    cases.push_back({"odd document count", b});
  }
  {
    Bytes b;
    // The framing is correct here, but the properties text is not closed. The 12 in it must not
    // reach the control's extent.
    AppendString(b, u"<data><_cx>12");
    AppendString(b, u"<schema/>");
    cases.push_back({"properties not XML", b});
  }
  {
    Bytes b;
    // Well-formed XML whose value cannot be converted to the member's type.
    AppendString(b, u"<data><_cx>wide</_cx></data>");
    AppendString(b, u"<schema/>");
    cases.push_back({"a 32-bit member that is not a number", b});
  }

  const std::u16string doc = DocXml(schema);
  CComBSTR delim;
  // All cases run on the same control, one after another, so damage from any failed load would
  // also show in the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT hr = Restore(schema, c.bytes);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    // The new state has to be read and checked in full before it replaces the old one. Document,
    // extent and tables are all still those from before the failed load.
    EXPECT_EQ(DocXml(schema), doc);
    SIZEL extent{};
    CComQIPtr<IOleObject>(schema)->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cx, 1000);
    CComPtr<ITables> tables;
    EXPECT_EQ(schema->get_Tables(&tables), S_OK);
  }
  // And the control still loads what it saved.
  EXPECT_EQ(Restore(schema, good), S_OK);
  EXPECT_EQ(DocXml(schema), doc);
}

// ---------------------------------------------------------------------------
// The container
// ---------------------------------------------------------------------------
TEST_F(FormHost, HostsControlsByClsidOrProgIdWithUniqueNames) {
  Form form;
  CComPtr<IUnknown> a, b;
  // The class can be given as a CLSID, as a ProgID or as a CLSID in text form, as the next two
  // calls show.
  ASSERT_EQ(form.AddControl(CLSID_Schema, u"S1", ControlPlace{}, &a), S_OK);
  ASSERT_EQ(form.AddControl(u"Lr.Schema", u"S2", ControlPlace{}, &b), S_OK);
  ASSERT_EQ(form.AddControl(u"{5A3D8E94-8486-4A89-9467-3D34F552DA0C}", u"S3", ControlPlace{}), S_OK);
  EXPECT_EQ(form.AddControl(u"Lr.NoSuchControl", u"S4", ControlPlace{}), CO_E_CLASSSTRING);
  // A name already taken and an empty name give the same error. The count below shows that a
  // refused control leaves nothing behind on the form.
  EXPECT_EQ(form.AddControl(CLSID_Schema, u"S1", ControlPlace{}), lr::ole::LR_E_FORM_NAME);
  EXPECT_EQ(form.AddControl(CLSID_Schema, u"", ControlPlace{}), lr::ole::LR_E_FORM_NAME);
  EXPECT_EQ(form.Count(), 3u);
  CComQIPtr<ISchema> s1(a);
  ASSERT_TRUE(s1);

  // Each object of the container, in order.
  CComPtr<IEnumUnknown> e;
  ASSERT_EQ(form.Container()->EnumObjects(OLECONTF_EMBEDDINGS, &e), S_OK);
  std::vector<CComPtr<IUnknown>> listed;
  IUnknown* item = nullptr;
  ULONG n = 0;
  while (e->Next(1, &item, &n) == S_OK) {
    listed.emplace_back(item);
    // Next hands over a reference and the vector's smart pointer takes another, so the first one
    // is released here; otherwise each control would be leaked.
    item->Release();
  }
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_TRUE(listed[0].IsEqualObject(a));
  EXPECT_TRUE(listed[1].IsEqualObject(b));
  CComPtr<IEnumUnknown> none;
  ASSERT_EQ(form.Container()->EnumObjects(OLECONTF_LINKS, &none), S_OK);
  // The form holds embedded controls and no links, so this enumeration is valid but ends at once.
  EXPECT_EQ(none->Next(1, &item, &n), S_FALSE);

  // A removed control has no site any more.
  ASSERT_EQ(form.RemoveControl(u"S1"), S_OK);
  CComPtr<IOleClientSite> site;
  ASSERT_EQ(CComQIPtr<IOleObject>(a)->GetClientSite(&site), S_OK);
  EXPECT_FALSE(site);
  EXPECT_EQ(form.RemoveControl(u"S1"), lr::ole::LR_E_FORM_NOCONTROL);
  // The remaining controls keep their order.
  EXPECT_EQ(form.Names(), (std::vector<std::u16string>{u"S2", u"S3"}));
}

TEST_F(FormHost, TheExtenderGivesTheFormsPropertiesAndPassesTheRestToTheControl) {
  Form form;
  StandIn* tree = AddStandIn(form, 0, u"Tree1", u"Schema1");
  AddStandIn(form, 1, u"List1", u"");
  CComPtr<IDispatch> ext;
  // The extender is the object a script sees: it answers for the form's properties and hands
  // anything else on to the control.
  ASSERT_EQ(form.GetExtender(u"Tree1", &ext), S_OK);
  Driver driver(ext);
  CComVariant v;
  ASSERT_EQ(driver.GetPropertyByName(u"Name", &v), S_OK);
  EXPECT_EQ(Str(v.bstrVal), u"Tree1");
  v.Clear();
  // Written in lower case on purpose: property names are looked up without regard to case, unlike
  // control names.
  ASSERT_EQ(driver.GetPropertyByName(u"width", &v), S_OK);
  EXPECT_EQ(v.lVal, 100);
  ASSERT_EQ(driver.PutPropertyByName(u"Left", CComVariant(42)), S_OK);
  ASSERT_EQ(driver.PutPropertyByName(u"Tag", CComVariant(u"t")), S_OK);
  ASSERT_EQ(driver.PutPropertyByName(u"Visible", CComVariant(false)), S_OK);
  ControlPlace place{};
  // The value set through the extender must arrive in the form's own record, since that is where a
  // control's place is kept.
  ASSERT_EQ(form.GetPlace(u"Tree1", &place), S_OK);
  EXPECT_EQ(place.left, 42);
  v.Clear();
  ASSERT_EQ(driver.GetPropertyByName(u"Visible", &v), S_OK);
  EXPECT_EQ(v.boolVal, VARIANT_FALSE);
  // The control's own properties and interfaces through the extender.
  v.Clear();
  // The extender has no property of this name, so the answer comes from the control.
  ASSERT_EQ(driver.GetPropertyByName(u"SchemaControlName", &v), S_OK);
  EXPECT_EQ(Str(v.bstrVal), u"Schema1");
  CComPtr<IUnknown> dbtree;
  // Interfaces are passed on too, but only those the control has: kind 0 answers for the DBTree
  // interface and refuses the FList one.
  EXPECT_EQ(ext->QueryInterface(kIidDBTree, reinterpret_cast<void**>(&dbtree)), S_OK);
  CComPtr<IUnknown> flist;
  EXPECT_EQ(ext->QueryInterface(kIidFList, reinterpret_cast<void**>(&flist)), E_NOINTERFACE);
  // Names stay unique.
  EXPECT_EQ(driver.PutPropertyByName(u"Name", CComVariant(u"List1")), lr::ole::LR_E_FORM_NAME);
  EXPECT_EQ(driver.PutPropertyByName(u"Name", CComVariant(u"")), lr::ole::LR_E_FORM_NAME);
  ASSERT_EQ(driver.PutPropertyByName(u"Name", CComVariant(u"Tree2")), S_OK);
  // Renaming changes the name only and not the control's place in the order.
  EXPECT_EQ(form.Names(), (std::vector<std::u16string>{u"Tree2", u"List1"}));

  // Ambient properties through the site.
  CComPtr<IOleClientSite> site;
  // Looked up under the new name; the old one no longer leads to this control.
  ASSERT_EQ(form.GetSite(u"Tree2", &site), S_OK);
  // Driver takes its own reference before the temporary pointer is released at the end of this
  // statement.
  Driver ambient(CComQIPtr<IDispatch>(site).p);
  v.Clear();
  ASSERT_EQ(ambient.GetProperty(DISPID_AMBIENT_USERMODE, &v), S_OK);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  // The control has already picked up the form's user mode, and a change made on the form reaches
  // it without further calls.
  EXPECT_TRUE(tree->m_bUserMode);
  form.SetUserMode(false);
  EXPECT_FALSE(tree->m_bUserMode);
  form.SetBackColor(0x00123456);
  v.Clear();
  ASSERT_EQ(ambient.GetProperty(DISPID_AMBIENT_BACKCOLOR, &v), S_OK);
  EXPECT_EQ(v.lVal, 0x00123456);
  v.Clear();
  // A form without a font reports that it has no such property, so a control can fall back to its
  // own.
  EXPECT_EQ(ambient.GetProperty(DISPID_AMBIENT_FONT, &v), DISP_E_MEMBERNOTFOUND);
  CComPtr<IDispatch> font;
  // Only the font object's identity matters here, so a sink that accepts every call is enough to
  // stand for one.
  ASSERT_EQ(lr::CreateDispSink(IID_IFontDisp, [](DISPID, DISPPARAMS*, VARIANT*) { return S_OK; }, &font), S_OK);
  form.SetFont(font);
  v.Clear();
  ASSERT_EQ(ambient.GetProperty(DISPID_AMBIENT_FONT, &v), S_OK);
  EXPECT_EQ(v.pdispVal, font.p);
  v.Clear();
  ASSERT_EQ(ambient.GetProperty(DISPID_AMBIENT_DISPLAYNAME, &v), S_OK);
  EXPECT_EQ(Str(v.bstrVal), u"Tree2");
  // Each setter on the form sent one notice, in the order of the calls. Reading ambient properties
  // and renaming the control sent none.
  EXPECT_EQ(tree->ambientChanges,
            (std::vector<DISPID>{DISPID_AMBIENT_USERMODE, DISPID_AMBIENT_BACKCOLOR, DISPID_AMBIENT_FONT}));
}

TEST_F(FormHost, DamagedFormFilesAreRefusedAndTheFormKeepsItsControls) {
  Form source;
  AddStandIn(source, 0, u"Tree1", u"Schema1");
  CComPtr<ISchema> schema = AddSchema(source);
  LoadDoc(schema, schematest::Parts().Text());
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  // Saved by way of a storage so that the file also holds a stream count, which one of the cases
  // damages.
  ASSERT_EQ(source.Save(s, FormPersistence::Storage), S_OK);
  const Bytes good = StreamBytes(s);

  struct Case {
    const char* what;
    Bytes bytes;
    HRESULT hr;
  };
  std::vector<Case> cases;
  // The cuts fall at nothing at all, inside the eight-byte header, before the control count,
  // before the first control, within the count of its name, within the name itself, and one byte
  // before the end.
  for (size_t cut : {size_t(0), size_t(5), size_t(8), size_t(12), size_t(30), size_t(40), good.size() - 1})
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                     lr::ole::LR_E_FORM_FORMAT});
  {
    Bytes b = good;
    b[0] = 'X';
    cases.push_back({"not a form file", b, lr::ole::LR_E_FORM_FORMAT});
  }
  {
    Bytes b = good;
    PutU32(b, 8, 0xFFFFFFFF);
    cases.push_back({"huge control count", b, lr::ole::LR_E_FORM_FORMAT});
  }
  {
    Bytes b = good;
    // The first control starts after the eight-byte header and the four-byte count, with a class
    // identifier of 16 bytes, so the byte count of its name is at offset 28.
    PutU32(b, 8 + 4 + 16, 0x7FFFFFF0);
    cases.push_back({"huge name", b, lr::ole::LR_E_FORM_FORMAT});
  }
  {
    Bytes b = good;
    // The name is UTF-16 text, so an odd number of bytes is refused even though the data is there.
    PutU32(b, 8 + 4 + 16, 3);
    cases.push_back({"odd name", b, lr::ole::LR_E_FORM_FORMAT});
  }
  // Goes on from the name's count at 28: past the count, the name and the 16 bytes of the
  // control's place. If the name takes 10 bytes, that is 28 + 4 + 10 + 16 = 58.
  const size_t kindAt = 8 + 4 + 16 + 4 + U32At(good, 8 + 4 + 16) + 16;
  {
    Bytes b = good;
    PutU32(b, kindAt, 7);
    cases.push_back({"unknown persistence", b, lr::ole::LR_E_FORM_FORMAT});
  }
  {
    Bytes b = good;
    // The count of streams follows the persistence kind directly. It must be checked against the
    // data that is left and not used to allocate.
    PutU32(b, kindAt + 4, 0xFFFFFF);
    cases.push_back({"huge stream count", b, lr::ole::LR_E_FORM_FORMAT});
  }
  {
    Bytes b = good;
    // A file has to end exactly where its last control ends, so one spare byte is enough for it to
    // be refused.
    b.push_back(0);
    cases.push_back({"trailing bytes", b, lr::ole::LR_E_FORM_FORMAT});
  }
  {
    Bytes b = good;
    // The file is still well formed, so reading it succeeds and creating the control fails. That
    // is why this case expects the COM error and not the format error.
    b[12] ^= 0x55;  // the first control's class identifier
    cases.push_back({"unknown class", b, REGDB_E_CLASSNOTREG});
  }

  Form form;
  // Placed so that each refused load has something to lose. The same form is used for all cases.
  AddStandIn(form, 2, u"Keep", u"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(form.Load(StreamOf(c.bytes)), c.hr);
    EXPECT_EQ(form.Names(), std::vector<std::u16string>{u"Keep"});
  }
  // A load that succeeds replaces the old controls instead of adding to them, so Keep is gone
  // afterwards.
  ASSERT_EQ(form.Load(StreamOf(good)), S_OK);
  EXPECT_EQ(form.Names(), (std::vector<std::u16string>{u"Tree1", u"Schema1"}));
}

TEST_F(FormHost, AFormWhoseControlFailsToLoadKeepsWhatItHeld) {
  Form source;
  CComPtr<ISchema> schema = AddSchema(source);
  LoadDoc(schema, schematest::Parts().Text());
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(source.Save(s), S_OK);
  Bytes b = StreamBytes(s);
  // The control's own bytes start after its place and persistence kind;
  // damage the count of its properties text.
  const size_t nameAt = 8 + 4 + 16;
  // From the name's count, skips the count, the name, the 16-byte place and the four-byte kind,
  // and so arrives at the count in front of the control's saved bytes.
  const size_t blockAt = nameAt + 4 + U32At(b, nameAt) + 16 + 4;
  // Four bytes further on is the control's own first prefix. The value 5 is odd and therefore
  // refused, while the form's framing stays intact, so the failure comes from the control and not
  // from the form's parser.
  PutU32(b, blockAt + 4, 5);

  Form form;
  AddStandIn(form, 2, u"Keep", u"");
  EXPECT_TRUE(FAILED(form.Load(StreamOf(b))));
  // The name in the list is not enough: the checks below show that the control also still has its
  // site, so it was not detached while the new controls were being loaded.
  EXPECT_EQ(form.Names(), std::vector<std::u16string>{u"Keep"});
  CComPtr<IUnknown> keep;
  ASSERT_EQ(form.GetControl(u"Keep", &keep), S_OK);
  CComPtr<IOleClientSite> site;
  ASSERT_EQ(CComQIPtr<IOleObject>(keep)->GetClientSite(&site), S_OK);
  EXPECT_TRUE(site);
}
