// A Schema control with a small catalogue of linked columns, and a field
// list over it in a window of its own: the control window that holds the
// list, and a sink that hands the Schema control's events to the list.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "FList.h"
#include "SchemaFixture.h"
#include "SchemaTestDocs.h"
#include "ui/input.h"
#include "ui/window.h"

namespace fltest {

using lrtest::Escape;
using lrtest::Str;
namespace in = lr::ui::input;

inline void Pump(int ms = 20) { in::ProcessEventsUntil([] { return false; }, ms); }

inline std::string ArtifactPath(const char* name) {
  std::filesystem::path dir = std::filesystem::path(LR_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The window the list lives in.
class ControlWindow : public CWindowImpl<ControlWindow> {
 public:
  explicit ControlWindow(CFList& list) : m_flist(list) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    if (uMsg == WM_CREATE) {
      lResult = m_flist.CreateList(hWnd) ? 0 : -1;
      return TRUE;
    }
    return m_flist.ProcessViewMessage(hWnd, uMsg, wParam, lParam, lResult);
  }

 private:
  CFList& m_flist;
};

// The catalogue: Orders with five columns and, linked below it, Kunden.
inline std::u16string Document(const std::u16string& selected = u"") {
  std::u16string tables =
      u"<table name='Orders'><columns>"
      u"<column name='ID' type='Integer'/><column name='Note' type='VarWChar'/>"
      u"<column name='Placed' type='Date'/><column name='Total' type='Currency'/>"
      u"<column name='KundeID' type='Integer'/>"
      u"</columns><keys><key name='FK_K' type='2' relatedTable='Kunden'><columns>"
      u"<column name='KundeID' relatedColumn='ID'/></columns></key></keys></table>"
      u"<table name='Kunden'><columns><column name='ID' type='Integer'/>"
      u"<column name='Name' type='VarWChar'/></columns><keys/></table>";
  std::u16string ltables =
      u"<ltables level='0'>"
      u"<ltable name='Orders' dispName='Orders'><lcolumns>"
      u"<lcolumn name='ID' dispName='ID'/><lcolumn name='Note' dispName='Notiz ✓'/>"
      u"<lcolumn name='Placed' dispName='Placed'/><lcolumn name='Total' dispName='Total'/>"
      u"<lcolumn name='KundeID' dispName='KundeID'/></lcolumns>"
      u"<ltables level='1'><ltable name='Kunden' dispName='Kunde Ä'><lcolumns>"
      u"<lcolumn name='ID' dispName='Nummer'/><lcolumn name='Name' dispName='Name €'/></lcolumns>"
      u"<ltables level='2'/></ltable></ltables></ltable>"
      u"</ltables>";
  return lrtest::SchemaXml(tables, ltables, lrtest::QueryXml(selected));
}

inline std::u16string OrdersId(const char16_t* name) {
  return Escape(std::u16string(u"ltables/ltable!Orders/lcolumns/lcolumn!") + name);
}
inline std::u16string KundenId(const char16_t* name) {
  return Escape(std::u16string(u"ltables/ltable!Orders/ltables/ltable!Kunden/lcolumns/lcolumn!") + name);
}
inline std::u16string SelColumn(const std::u16string& oid, const char16_t* sort = nullptr, int order = 0) {
  std::u16string s = u"<selcolumn ref='" + oid + u"'";
  if (sort) {
    s += std::u16string(u" sortType='") + sort + u"'";
    if (order > 0) s += u" sortOrder='" + lrtest::U(std::to_string(order)) + u"'";
  }
  return s + u"/>";
}

// A strip of the three sort images drawn here: none (a grey dash),
// ascending (a green triangle up), descending (a red triangle down), on a
// magenta key colour.
inline HBITMAP SortStrip() {
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 45, 15);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, strip);
  RECT all{0, 0, 45, 15};
  HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(dc, &all, key);
  DeleteObject(key);
  auto fill = [&](RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
  };
  fill(RECT{4, 7, 11, 9}, RGB(128, 128, 128));
  for (int y = 0; y < 7; ++y) {
    fill(RECT{15 + 7 - y, 4 + y, 15 + 8 + y, 5 + y}, RGB(0, 150, 0));
    fill(RECT{30 + 1 + y, 4 + y, 30 + 14 - y, 5 + y}, RGB(200, 0, 0));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return strip;
}

class TestFList : public CFList {
 public:
  HBITMAP LoadSortBitmap() const override { return SortStrip(); }
};

class FListTest : public lrtest::SchemaTest {
 protected:
  TestFList flist;
  ControlWindow control{flist};
  CWindow frame;
  bool forward = true;  // the sink hands events on
  std::vector<std::u16string> events;
  DWORD cookie = 0;

  void SetUp() override {
    lrtest::SchemaTest::SetUp();
    frame.m_hWnd = lr::ui::CreateWindowFor(nullptr, lr::ui::WindowKind::Generic, nullptr, RECT{40, 40, 400, 300},
                                           u"form", WS_OVERLAPPED | WS_VISIBLE, 0, 0);
    ASSERT_TRUE(frame.m_hWnd);
  }
  void TearDown() override {
    if (cookie) {
      CComQIPtr<IConnectionPointContainer> cpc(schema.p);
      CComPtr<IConnectionPoint> cp;
      if (cpc && SUCCEEDED(cpc->FindConnectionPoint(IID_ISchemaEvents, &cp))) cp->Unadvise(cookie);
    }
    if (control.m_hWnd) control.DestroyWindow();
    flist.BindSchema(nullptr);
    frame.DestroyWindow();
    Pump();
    lrtest::SchemaTest::TearDown();
  }

  // Loads the document, makes the list over 300 by 200 pixels and binds it.
  void Make(const std::u16string& selected = u"") {
    ASSERT_EQ(S_OK, Load(Document(selected)));
    ASSERT_TRUE(control.Create(frame, RECT{10, 10, 310, 210}, nullptr, WS_CHILD | WS_VISIBLE));
    auto* sink = new schematest::VtableSink([this](const char* ev, BSTR id, IDispatch* obj, BSTR e, VARIANT*, VARIANT*) {
      std::string name = ev;
      events.push_back(lrtest::U(name) + (e ? u":" + Str(e) : u""));
      if (!forward) return;
      if (name == "SchemaLoaded") flist.OnSchemaLoaded();
      if (name == "QueryLoaded") flist.OnQueryLoaded();
      if (name == "ObjectChanged") flist.OnObjectChanged(id, obj, e);
    });
    cookie = schematest::Advise(schema, IID_ISchemaEvents, sink);
    sink->Release();
    ASSERT_NE(0u, cookie);
    ASSERT_EQ(S_OK, flist.BindSchema(schema));
    flist.OnSchemaLoaded();
    Pump();
  }

  CComPtr<ILColumn> Column(const std::u16string& oid) {
    CComPtr<IDispatch> d;
    EXPECT_EQ(S_OK, schema->GetObject(CComBSTR(oid), &d));
    CComQIPtr<ILColumn> c(d);
    EXPECT_TRUE(c);
    return CComPtr<ILColumn>(c.p);
  }
  void Select(const std::u16string& oid, bool on = true) {
    EXPECT_EQ(S_OK, Column(oid)->put_Selected(on ? VARIANT_TRUE : VARIANT_FALSE));
  }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> out;
    for (int i = 0; i < flist.m_list.GetItemCount(); ++i) out.push_back(flist.m_list.GetItemText(i, 0));
    return out;
  }
  // The rows' item data are the model's columns, in the selection's order.
  bool RowsAreTheSelection() {
    CComPtr<IQuery> q;
    schema->get_Query(&q);
    CComPtr<ISelectedColumns> sel;
    q->get_Selected(&sel);
    LONG n = 0;
    sel->get_Count(&n);
    if (n != flist.m_list.GetItemCount()) return false;
    for (LONG i = 1; i <= n; ++i) {
      CComPtr<ILColumn> c;
      sel->get_Item(CComVariant(i), &c);
      if (reinterpret_cast<LPARAM>(c.p) != flist.m_list.GetItemData(static_cast<int>(i - 1))) return false;
    }
    return true;
  }
  std::u16string Sql() {
    CComPtr<IQuery> q;
    schema->get_Query(&q);
    CComBSTR sql;
    q->get_SQL(&sql);
    return Str(sql);
  }
  std::u16string OrderBy() {
    std::u16string s = Sql();
    auto at = s.find(u"ORDER BY ");
    return at == std::u16string::npos ? u"" : s.substr(at + 9);
  }
  std::u16string SelectList() {
    CComPtr<IQuery> q;
    schema->get_Query(&q);
    CComBSTR sql;
    q->get_SQLselect(&sql);
    return Str(sql);
  }
  SortType Sort(const std::u16string& oid) {
    SortType t = SortType_None;
    EXPECT_EQ(S_OK, Column(oid)->get_SortType(&t));
    return t;
  }
  LONG Place(const std::u16string& oid) {
    LONG n = 0;
    EXPECT_EQ(S_OK, Column(oid)->get_SortOrder(&n));
    return n;
  }
  int Selected() { return flist.m_list.GetNextItem(-1, LVNI_SELECTED); }
  POINT CellPoint(int row, int column) {
    RECT r = flist.CellRect(row, column);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  HWND Face() { return flist.m_combo.m_hWnd && IsWindow(flist.m_combo.m_hWnd) ? flist.m_combo.m_hWnd : nullptr; }
  // Opens the face's popup with a click and clicks its item.
  void PickInPopup(int item) {
    ASSERT_TRUE(Face());
    in::Click(Face(), POINT{5, 5});
    ASSERT_TRUE(flist.m_combo.IsDroppedDown());
    HWND list = flist.m_combo.GetListWindow();
    RECT r;
    CListBox(list).GetItemRect(item, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    in::MouseMove(list, p);
    in::Click(list, p);
  }
};

}  // namespace fltest
