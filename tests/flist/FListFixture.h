// FList from liblruiw32.so on a form with a Schema control over a small
// catalogue of linked columns, and what a test needs to act on it as a
// user would: its list window, the cells, the editor's face and popup.
#pragma once

#include <string>
#include <vector>

#include "ControlsFixture.h"
#include "SchemaFixture.h"
#include "popup_window.h"
#include "ui/controls.h"
#include "ui/input.h"
#include "ui/window.h"

namespace fltest {

using lrtest::Escape;
using lrtest::Str;
namespace in = lr::ui::input;

inline void Pump(int ms = 20) { in::ProcessEventsUntil([] { return false; }, ms); }

inline std::string ArtifactPath(const char* name) { return ctltest::Artifact(name).string(); }

// The messages of the editor's face to the list.
constexpr UINT kChoice = WM_USER + 100;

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

class FListTest : public ctltest::ControlsTest {
 protected:
  CComPtr<ISchema> schema;
  CComPtr<IFList> flist;

  void SetUp() override {
    ctltest::ControlsTest::SetUp();
    MakeForm();
    ShowForm(420, 360);
    schema = Add<ISchema>(u"Lr.Schema", u"Schema1", lr::ole::ControlPlace{380, 0, 32, 32});
    flist = Add<IFList>(u"Lr.FList", u"FList1", lr::ole::ControlPlace{10, 10, 300, 200});
    ASSERT_TRUE(schema);
    ASSERT_TRUE(flist);
  }
  void TearDown() override {
    flist.Release();
    schema.Release();
    ctltest::ControlsTest::TearDown();
  }

  HRESULT LoadText(ISchema* s, const std::u16string& xml) {
    CComPtr<IXMLDOMDocument> doc = lrtest::ParseXml(xml);
    CComVariant src(static_cast<IDispatch*>(doc.p));
    return s->load(src);
  }
  // Loads the document and binds the list to the Schema control.
  void Make(const std::u16string& selected = u"") {
    ASSERT_EQ(S_OK, LoadText(schema, Document(selected)));
    ASSERT_EQ(S_OK, flist->put_SchemaControl(schema));
    Pump();
  }

  HWND Control() {
    LONG h = 0;
    flist->get_Window(&h);
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(h));
  }
  CListViewCtrl List() { return CListViewCtrl(GetWindow(Control(), GW_CHILD)); }
  // The editor's face: the list's child that is not its header.
  HWND Face() {
    CListViewCtrl list = List();
    HWND header = list.GetHeader();
    for (HWND h = GetWindow(list, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
      if (h != header && IsWindowVisible(h)) return h;
    return nullptr;
  }
  // The open popup of the editor, and its list.
  static HWND Popup() { return lrtest::FindPopup(); }
  static HWND PopupList() { return Popup() ? GetWindow(Popup(), GW_CHILD) : nullptr; }
  static std::vector<std::u16string> PopupTexts() {
    CListBox l(PopupList());
    std::vector<std::u16string> v;
    for (int i = 0; i < l.GetCount(); ++i) {
      std::u16string t;
      l.GetText(i, t);
      v.push_back(t);
    }
    return v;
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
    CListViewCtrl l = List();
    for (int i = 0; i < l.GetItemCount(); ++i) out.push_back(l.GetItemText(i, 0));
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
    CListViewCtrl l = List();
    if (n != l.GetItemCount()) return false;
    for (LONG i = 1; i <= n; ++i) {
      CComPtr<ILColumn> c;
      sel->get_Item(CComVariant(i), &c);
      if (reinterpret_cast<LPARAM>(c.p) != l.GetItemData(static_cast<int>(i - 1))) return false;
    }
    return true;
  }
  std::u16string OrderBy() {
    std::u16string s = Sql(schema);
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
  int Selected() { return List().GetNextItem(-1, LVNI_SELECTED); }
  void SelectRow(int row) { List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }
  // A cell's rectangle as the list draws it: column 0 ends where column 1
  // begins; one pixel less at the bottom.
  RECT CellRect(int row, int column) {
    CListViewCtrl l = List();
    RECT rc{};
    if (column > 0) {
      l.GetSubItemRect(row, column, LVIR_BOUNDS, &rc);
    } else {
      l.GetItemRect(row, &rc, LVIR_BOUNDS);
      RECT next;
      if (l.GetColumnCount() > 1 && l.GetSubItemRect(row, 1, LVIR_BOUNDS, &next)) rc.right = next.left;
    }
    rc.bottom -= 1;
    return rc;
  }
  POINT CellPoint(int row, int column) {
    RECT r = CellRect(row, column);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Which cell the face covers: {row, column}, or {-1, -1} without one.
  std::pair<int, int> EditedCell() {
    HWND face = Face();
    if (!face) return {-1, -1};
    RECT fr;
    GetWindowRect(face, &fr);
    POINT p{fr.left + 2, fr.top + 2};
    ScreenToClient(List(), &p);
    LVHITTESTINFO hit;
    hit.pt = p;
    List().SubItemHitTest(&hit);
    return {hit.iItem, hit.iSubItem};
  }
  // Opens the face's popup with a click and clicks its item.
  void PickInPopup(int item) {
    ASSERT_TRUE(Face());
    in::Click(Face(), POINT{5, 5});
    ASSERT_TRUE(PopupList());
    RECT r;
    CListBox(PopupList()).GetItemRect(item, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    in::MouseMove(PopupList(), p);
    in::Click(PopupList(), p);
  }
  // A property through the control's dispatch interface.
  HRESULT PutBool(DISPID id, bool value) {
    CComVariant v(value ? VARIANT_TRUE : VARIANT_FALSE, VT_BOOL);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&v, &named, 1, 1};
    return flist->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
  }
};

}  // namespace fltest
