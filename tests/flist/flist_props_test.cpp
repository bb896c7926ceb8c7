// FList's own properties: the display switches, their notifications, the
// captions from the library's words, and the round trip through the form
// file.
#include <gtest/gtest.h>

#include "FListFixture.h"
#include "com/persist.h"
#include "res/res.h"

namespace fltest {
namespace {

namespace fs = std::filesystem;

// Each test drives FList's switches through its COM interface and then compares what the getters
// answer with what the list window shows. The first follows change notifications, the dirty flag
// and the column count through a run of puts. The caption tests read the header and measure or
// photograph cells. The last two take the properties through storage: one through a form file
// loaded into a second form, the other through SavedText and LoadProps, which turn a control's
// stream into editable text and back.
TEST_F(FListTest, TheSwitchesAnswerAsAutomationBooleansAndOnlyRealChangesNotify) {
  Make();
  VARIANT_BOOL v = VARIANT_FALSE;
  EXPECT_EQ(E_POINTER, flist->get_ShowHeader(nullptr));
  for (auto get : {&IFList::get_ShowFullNames, &IFList::get_ShowHeader, &IFList::get_ShowSortColumn,
                   &IFList::get_ShowSortOrderColumn}) {
    // The call goes through the raw pointer p because CComPtr has no operator for pointers to
    // members.
    EXPECT_EQ(S_OK, (flist.p->*get)(&v));
    EXPECT_EQ(VARIANT_TRUE, v);
  }
  // Any value but VARIANT_TRUE stores false.
  EXPECT_EQ(S_OK, flist->put_ShowFullNames(1));
  EXPECT_EQ(S_OK, flist->get_ShowFullNames(&v));
  EXPECT_EQ(VARIANT_FALSE, v);
  // The header comes and goes with ShowHeader.
  EXPECT_EQ(S_OK, flist->put_ShowHeader(VARIANT_FALSE));
  EXPECT_TRUE(GetWindowStyle(List()) & LVS_NOCOLUMNHEADER);
  // The 3 is the DISPID that put_ShowHeader tells in the table below. The header has to be on
  // again here, or "header off" would be no real change there.
  EXPECT_EQ(S_OK, PutBool(3, true));
  EXPECT_FALSE(GetWindowStyle(List()) & LVS_NOCOLUMNHEADER);
  // The notifications of each put, heard through the control's
  // property-change connection point, with the dirty flag and the columns:
  // a column switch put to the value it has tells nothing and changes
  // nothing; every real change tells its DISPID once.
  ctltest::NotifySink sink;
  // The query leaves a null pointer when the interface is missing, so the assert has to come
  // before the first use.
  CComQIPtr<IConnectionPointContainer> points(flist);
  ASSERT_TRUE(points);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(S_OK, points->FindConnectionPoint(IID_IPropertyNotifySink, &point));
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, point->Advise(&sink, &cookie));
  CComQIPtr<IPersistStreamInit> persist(flist);
  using Put = HRESULT (STDMETHODCALLTYPE IFList::*)(VARIANT_BOOL);
  // told lists the DISPIDs the put must announce, in order, and columns is the list's column count
  // after it.
  struct Case {
    const char* what;
    Put put;
    VARIANT_BOOL value;
    std::vector<DISPID> told;
    int columns;
  };
  // The rows run in order on one control, each starting from the state the row before left. The
  // order column shows only while the sort column does: switching sort off goes from 3 columns to
  // 1, and switching order off then still tells 5 although the count stays 1. Sort on again gives
  // 2, order on gives 3. "Full names on" is a real change because the put of 1 above stored false.
  const Case cases[] = {
      {"sort column on again", &IFList::put_ShowSortColumn, VARIANT_TRUE, {}, 3},
      {"order column on again", &IFList::put_ShowSortOrderColumn, VARIANT_TRUE, {}, 3},
      {"sort column off", &IFList::put_ShowSortColumn, VARIANT_FALSE, {4}, 1},
      {"sort column off again", &IFList::put_ShowSortColumn, VARIANT_FALSE, {}, 1},
      {"sort column 1, which is off", &IFList::put_ShowSortColumn, 1, {}, 1},
      {"order column off, the sort column hidden", &IFList::put_ShowSortOrderColumn, VARIANT_FALSE, {5}, 1},
      {"sort column on", &IFList::put_ShowSortColumn, VARIANT_TRUE, {4}, 2},
      {"order column on", &IFList::put_ShowSortOrderColumn, VARIANT_TRUE, {5}, 3},
      {"header off", &IFList::put_ShowHeader, VARIANT_FALSE, {3}, 3},
      {"full names on", &IFList::put_ShowFullNames, VARIANT_TRUE, {2}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IStream> saved;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &saved));
    // Saving with TRUE clears the dirty flag, so IsDirty after the put speaks for that put alone:
    // S_OK means changed, S_FALSE unchanged.
    ASSERT_EQ(S_OK, persist->Save(saved, TRUE));
    ASSERT_EQ(S_FALSE, persist->IsDirty());
    sink.changed.clear();
    EXPECT_EQ(S_OK, (flist.p->*c.put)(c.value));
    EXPECT_EQ(c.told, sink.changed);
    EXPECT_EQ(c.told.empty() ? S_FALSE : S_OK, persist->IsDirty());
    EXPECT_EQ(c.columns, List().GetColumnCount());
  }
  // The sink is a local object, so the connection has to end before the test returns.
  point->Unadvise(cookie);
}

// Reads the texts by item index, so the result is in column order; a header without items gives an
// empty vector.
std::vector<std::u16string> Captions(HWND header) {
  CHeaderCtrl h(header);
  std::vector<std::u16string> v;
  for (int i = 0; i < h.GetItemCount(); ++i) v.push_back(h.GetItemText(i));
  return v;
}

TEST_F(FListTest, TheCaptionsAreTheLibrarysWords) {
  Make(SelColumn(OrdersId(u"ID"), u"asc", 1));
  EXPECT_EQ((std::vector<std::u16string>{u"fields", u"sort", u"order"}), Captions(List().GetHeader()));
  std::string png = ArtifactPath("flist_header.png");
  ASSERT_TRUE(in::GrabToPng(List().GetHeader(), png.c_str()));
  // The fitted widths follow the padded captions: column 1 is at least the
  // width of "sort" and five spaces.
  CListViewCtrl l = List();
  HDC dc = GetDC(l);
  // A fresh DC carries the system font; without the list's own font the measured width would not
  // be comparable with the column's.
  SelectObject(dc, l.GetFont());
  SIZE s{};
  GetTextExtentPoint32(dc, u"sort     ", &s);
  ReleaseDC(l, dc);
  EXPECT_GE(l.GetColumnWidth(1), s.cx);
}

// A copy of the library in a folder without lrres: the captions, the sort
// directions and the sort images come from the library itself.
TEST_F(FListTest, WithoutTheResourceLibraryTheCaptionsAndImagesAreTheLibrarysOwn) {
  fs::path alone = dir / "alone";
  fs::create_directories(alone);
  fs::copy_file(fs::path(LR_LIB_DIR) / "liblruiw32.so", alone / "liblruiw32.so");
  ASSERT_FALSE(fs::exists(alone / "liblrres.so"));
  ctltest::Library copy;
  ASSERT_TRUE(copy.Open((alone / "liblruiw32.so").string()));
  // Shows that the copied file itself holds the bitmap, which the pixel count below relies on.
  EXPECT_NE(nullptr, FindResourceW(copy.lib, u"SORTCOLUMNS", RT_BITMAP));
  CComPtr<IFList> own = Add<IFList>(u"Lr.FList", u"FList2", lr::ole::ControlPlace{10, 220, 300, 130});
  ASSERT_TRUE(own);
  // The one row is sorted descending, so cell (0, 1) has an image to look for and an editor to
  // open.
  ASSERT_EQ(S_OK, LoadText(schema, Document(SelColumn(OrdersId(u"ID"), u"desc", 1))));
  ASSERT_EQ(S_OK, own->put_SchemaControl(schema));
  Pump();
  LONG h = 0;
  own->get_Window(&h);
  // get_Window hands the control's window over as a LONG; the list view is that window's first
  // child.
  CListViewCtrl l(GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD));
  EXPECT_EQ((std::vector<std::u16string>{u"fields", u"sort", u"order"}), Captions(l.GetHeader()));
  // The sort cell shows the descending image (dark pixels in the blue of
  // the strip), so the strip came from the copy's own resources.
  RECT cell;
  l.GetSubItemRect(0, 1, LVIR_BOUNDS, &cell);
  HBITMAP shot = in::GrabWindow(l);
  int blue = 0;
  for (LONG x = cell.left; x < cell.right; ++x)
    for (LONG y = cell.top; y < cell.bottom; ++y) {
      COLORREF c = GetBitmapPixel(shot, x, y);
      // Counts strongly blue pixels: red 40 with blue 200 counts, white fails on its red and black
      // on its blue. More than five are needed, so a stray pixel does not pass for the image.
      blue += GetBValue(c) > 140 && GetRValue(c) < 80;
    }
  DeleteObject(shot);
  EXPECT_GT(blue, 5);
  // The choices of the sort cell's combo.
  in::Click(l, POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
  HWND face = nullptr;
  // Apart from the header, the open editor's face is the child looked for; the walk keeps the last
  // one it meets.
  for (HWND w = GetWindow(l, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (w != l.GetHeader()) face = w;
  ASSERT_TRUE(face);
  in::Click(face, POINT{5, 5});
  EXPECT_EQ((std::vector<std::u16string>{u"ascending", u"descending", u"none"}), PopupTexts());
  in::KeyClick(face, VK_ESCAPE);
  // The test gives up its own reference first, so it does not hold the control beyond its removal
  // from the form.
  own.Release();
  form->RemoveControl(u"FList2");
}

TEST_F(FListTest, PropertiesGoThroughTheFormFileAndComeBack) {
  Make();
  EXPECT_EQ(S_OK, flist->put_ShowFullNames(VARIANT_FALSE));
  EXPECT_EQ(S_OK, flist->put_ShowSortOrderColumn(VARIANT_FALSE));
  EXPECT_EQ(S_OK, flist->put_ShowHeader(VARIANT_FALSE));
  // An OLE_COLOR with a zero high byte is a plain colour in the order blue, green, red: here red
  // 0x99, green 0x66, blue 0x33.
  EXPECT_EQ(S_OK, flist->put_BackColor(0x00336699));
  EXPECT_EQ(S_OK, flist->put_SchemaControlName(CComBSTR(u"Schema1")));
  std::u16string file = (dir / "form.lrf").u16string();
  ASSERT_EQ(S_OK, form->SaveToFile(file.c_str()));

  // A second form reads the file, so the values checked below cannot be left over from the control
  // that was set.
  lr::ole::Form again;
  again.SetUserMode(true);
  ASSERT_EQ(S_OK, again.LoadFromFile(file.c_str()));
  ASSERT_NE(nullptr, again.CreateFormWindow(nullptr, RECT{30, 30, 450, 390}));
  CComPtr<IUnknown> unk;
  ASSERT_EQ(S_OK, again.GetControl(u"FList1", &unk));
  CComQIPtr<IFList> loaded(unk);
  ASSERT_TRUE(loaded);
  // Starts as the opposite of the first expected answer, so a getter that writes nothing fails.
  // ShowSortColumn, never put in this test, is likewise read while v is false.
  VARIANT_BOOL v = VARIANT_TRUE;
  loaded->get_ShowFullNames(&v);
  EXPECT_EQ(VARIANT_FALSE, v);
  loaded->get_ShowSortOrderColumn(&v);
  EXPECT_EQ(VARIANT_FALSE, v);
  loaded->get_ShowSortColumn(&v);
  EXPECT_EQ(VARIANT_TRUE, v);
  loaded->get_ShowHeader(&v);
  EXPECT_EQ(VARIANT_FALSE, v);
  OLE_COLOR back = 0;
  loaded->get_BackColor(&back);
  EXPECT_EQ(0x00336699u, back);
  CComBSTR name;
  loaded->get_SchemaControlName(&name);
  EXPECT_EQ(u"Schema1", Str(name));
  // The loaded list shows what its switches say: two columns, no header.
  LONG h = 0;
  loaded->get_Window(&h);
  CListViewCtrl l(GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD));
  EXPECT_EQ(2, l.GetColumnCount());
  EXPECT_TRUE(GetWindowStyle(l) & LVS_NOCOLUMNHEADER);
  // Both references go before the form is cleared, so that they do not outlast its controls.
  loaded.Release();
  unk.Release();
  again.Clear();
}

// The persisted text of a control: a 32-bit length, then UTF-16.
std::u16string SavedText(IUnknown* control) {
  // Saves into a memory stream, rewinds it and reads it back in blocks of up to 4096 bytes. As a
  // side effect the control's dirty flag is cleared.
  CComQIPtr<IPersistStreamInit> persist(control);
  CComPtr<IStream> out;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &out));
  EXPECT_EQ(S_OK, persist->Save(out, TRUE));
  LARGE_INTEGER zero{};
  out->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string bytes;
  char buf[4096];
  ULONG got = 0;
  while (out->Read(buf, sizeof buf, &got) == S_OK && got > 0) bytes.append(buf, got);
  std::u16string text;
  // Starts behind the four length bytes and drops an odd last byte. The low byte comes first:
  // 0x13, 0x27 become 0x2713. Without the unsigned casts a low byte such as 0xC4 could be
  // sign-extended and spoil the high half.
  for (std::size_t i = 4; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// The inverse of SavedText: puts the length before the text, hands the stream to Load and returns
// its result.
HRESULT LoadProps(IUnknown* control, const std::u16string& text) {
  CComQIPtr<IPersistStreamInit> persist(control);
  CComPtr<IStream> in;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &in));
  std::string bytes(4, '\0');
  // The length counts bytes, not characters: 300 characters give 600, or 0x258, written low byte
  // first as 58 02 00 00.
  std::uint32_t n = static_cast<std::uint32_t>(text.size() * 2);
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xff);
    bytes += static_cast<char>(c >> 8);
  }
  ULONG written = 0;
  in->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end; without the rewind Load would find nothing to read.
  in->Seek(zero, STREAM_SEEK_SET, nullptr);
  return persist->Load(in);
}

TEST_F(FListTest, ASwitchLoadedWithAnyNumberButOneIsOffForTheGetterAndTheList) {
  std::u16string text = SavedText(flist);
  // Replaces the first match. A failed assert leaves only this lambda, not the test. The new text
  // may differ in length, since LoadProps computes the length afresh.
  auto replace = [&](const std::u16string& from, const std::u16string& to) {
    auto at = text.find(from);
    ASSERT_NE(std::u16string::npos, at);
    text.replace(at, from.size(), to);
  };
  replace(u"<ShowSortColumn>1</ShowSortColumn>", u"<ShowSortColumn>7</ShowSortColumn>");
  replace(u"<ShowHeader>1</ShowHeader>", u"<ShowHeader>2</ShowHeader>");
  CComPtr<IFList> loaded;
  ASSERT_EQ(S_OK, loaded.CoCreateInstance(u"Lr.FList"));
  // The properties are loaded before the control is placed on the form, so its list is built from
  // the changed switches.
  ASSERT_EQ(S_OK, LoadProps(loaded, text));
  ASSERT_EQ(S_OK, form->AddObject(loaded, u"FList2", lr::ole::ControlPlace{10, 220, 300, 130}, false));
  VARIANT_BOOL v = VARIANT_TRUE;
  loaded->get_ShowSortColumn(&v);
  EXPECT_EQ(VARIANT_FALSE, v);
  loaded->get_ShowHeader(&v);
  EXPECT_EQ(VARIANT_FALSE, v);
  LONG h = 0;
  loaded->get_Window(&h);
  CListViewCtrl l(GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD));
  // With the sort column off the order column is hidden too, although its own switch is still on,
  // so the field names alone remain.
  EXPECT_EQ(1, l.GetColumnCount()) << "the list agrees with the getter";
  EXPECT_TRUE(GetWindowStyle(l) & LVS_NOCOLUMNHEADER);
  loaded.Release();
  form->RemoveControl(u"FList2");
}

}  // namespace
}  // namespace fltest
