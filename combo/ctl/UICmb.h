// The composite query-builder control (coclass LrUICombo): DBTree, FList
// and FTree of the controls library in three host windows, a toolbar for
// each, two split bars and a Run button, placed by the layout manager. It
// stores its settings, passes them on to its children by property name,
// binds them to the Schema control named by SchemaControlName, routes the
// toolbar commands to them and to the query, and fires RunQuery.
#pragma once

#include <array>
#include <memory>

#include "com/com.h"
#include "com/connpt.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "com/ole.h"
#include "layout/ComboLayout.h"
#include "layout/LayoutManager.h"
#include "lruicmb_i.h"
#include "ole/control.h"
#include "ole/form.h"
#include "ole/propmap.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/imagelist.h"
#include "ui/olefont.h"

// The stock properties' DISPIDs.
inline constexpr DISPID kDispBackColor = -501;
inline constexpr DISPID kDispFont = -512;
inline constexpr DISPID kDispTextColor = -513;
inline constexpr DISPID kDispEnabled = -514;
inline constexpr DISPID kDispAppearance = -520;

extern const CLSID CLSID_StockColorPage;
extern const CLSID CLSID_StockFontPage;

// Command ids of the toolbar buttons (also their tooltips' string ids).
enum : int {
  ID_DBT_COLLAPSEALL = 32784,
  ID_DBT_SHOWTABLE = 32785,
  ID_DBT_BLANKQUERY = 32786,
  ID_FL_MOVEUP = 32800,
  ID_FL_MOVEDOWN = 32801,
  ID_FL_DESELECT = 32802,
  ID_FL_CLEARSORT = 32803,
  ID_FL_ADDCONDITION = 32804,
  ID_FL_CLEARSELECTION = 32805,
  ID_FT_MOVEUP = 32816,
  ID_FT_MOVEDOWN = 32817,
  ID_FT_ADDSIMPLE = 32818,
  ID_FT_ADDCOMPLEX = 32819,
  ID_FT_DELETE = 32820,
  ID_FT_CHANGETYPE = 32821,
  ID_FT_CLEARCONDITIONS = 32822,
};

class CUICmb;

// The control's window: the child dialog of template 103 from the
// resource instance, whose messages the control handles.
class CComboWindow final : public CDialogImpl<CComboWindow> {
 public:
  enum { IDD = 103 };
  explicit CComboWindow(CUICmb* owner) : m_owner(owner) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

 private:
  CUICmb* m_owner;
};

class CUICmb : public CComObjectRootEx<CComSingleThreadModel>,
               public CComCoClass<CUICmb, &CLSID_LrUICombo>,
               public IDispatchImpl<ILrUICombo>,
               public IConnectionPointContainerImpl<CUICmb>,
               public CProxyDILrUIComboEvents<CUICmb>,
               public CProxyIPropertyNotifySink<CUICmb>,
               public IProvideClassInfo2Impl<&TypeInfo_LrUICombo>,
               public lr::ole::CControlState,
               public IOleObjectImpl<CUICmb>,
               public IOleControlImpl<CUICmb>,
               public IOleInPlaceObjectImpl<CUICmb>,
               public IViewObjectImpl<CUICmb>,
               public IPersistStreamInitImpl<CUICmb>,
               public IPersistStorageImpl<CUICmb>,
               public ISpecifyPropertyPagesImpl<CUICmb>,
               public IDataObjectImpl<CUICmb>,
               public IPerPropertyBrowsing {
 public:
  CUICmb();
  ~CUICmb();

  DECLARE_NOT_AGGREGATABLE(CUICmb)
  static HRESULT UpdateRegistry(BOOL bRegister);
  // Activate when visible, inside out, set client site first, can't link
  // inside, recompose on resize.
  static constexpr DWORD kMiscStatus = 131473;

  // No IQuickActivate: a container sites the control call by call.
  BEGIN_COM_MAP(CUICmb)
    COM_INTERFACE_ENTRY(ILrUICombo)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IViewObjectEx)
    COM_INTERFACE_ENTRY(IViewObject2)
    COM_INTERFACE_ENTRY2(IViewObject, IViewObject2)
    COM_INTERFACE_ENTRY(IOleInPlaceObject)
    COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)
    COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
    COM_INTERFACE_ENTRY(IOleControl)
    COM_INTERFACE_ENTRY(IOleObject)
    COM_INTERFACE_ENTRY(IPersistStreamInit)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
    COM_INTERFACE_ENTRY(IPersistStorage)
    COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
    COM_INTERFACE_ENTRY(IDataObject)
    COM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
    COM_INTERFACE_ENTRY(IProvideClassInfo2)
    COM_INTERFACE_ENTRY(IPerPropertyBrowsing)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // The persisted elements in this order; the pages: this control's own,
  // then the colour page and the font page.
  BEGIN_PROP_MAP(CUICmb)
    PROP_PAGE(CLSID_LrUICmbProp)
    PROP_DATA_ENTRY("_cx", m_sizeExtent.cx, VT_UI4)
    PROP_DATA_ENTRY("_cy", m_sizeExtent.cy, VT_UI4)
    PROP_ENTRY("SchemaName", 100, CLSID_NULL)
    PROP_ENTRY("tbDBTvis", 305, CLSID_NULL)
    PROP_ENTRY("tbFLvis", 306, CLSID_NULL)
    PROP_ENTRY("tbFTvis", 307, CLSID_NULL)
    PROP_ENTRY("RunQuery", 308, CLSID_NULL)
    PROP_ENTRY("CheckQuery", 312, CLSID_NULL)
    PROP_ENTRY("tbbDBTvis", 309, CLSID_NULL)
    PROP_ENTRY("tbbFLvis", 310, CLSID_NULL)
    PROP_ENTRY("tbbFTvis", 311, CLSID_NULL)
    PROP_ENTRY("Appearance", kDispAppearance, CLSID_NULL)
    PROP_ENTRY("Enabled", kDispEnabled, CLSID_NULL)
    PROP_ENTRY("BackColor", kDispBackColor, CLSID_StockColorPage)
    PROP_ENTRY("TextColor", kDispTextColor, CLSID_StockColorPage)
    PROP_ENTRY("BackSelColor", 300, CLSID_StockColorPage)
    PROP_ENTRY("TextSelColor", 301, CLSID_StockColorPage)
    PROP_ENTRY("ActiveColor", 302, CLSID_StockColorPage)
    PROP_ENTRY("BackInactiveColor", 303, CLSID_StockColorPage)
    PROP_ENTRY("FontUseDefault", 304, CLSID_NULL)
    PROP_ENTRY("Font", kDispFont, CLSID_StockFontPage)
    PROP_ENTRY("AllowSelectTable", 313, CLSID_NULL)
    PROP_ENTRY("ShowHeader", 314, CLSID_NULL)
    PROP_ENTRY("ShowSortColumn", 315, CLSID_NULL)
    PROP_ENTRY("ShowSortOrderColumn", 316, CLSID_NULL)
    PROP_ENTRY("ShowFullNames", 317, CLSID_NULL)
  END_PROP_MAP()

  BEGIN_CONNECTION_POINT_MAP(CUICmb)
    CONNECTION_POINT_ENTRY(DIID_DILrUIComboEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
  END_CONNECTION_POINT_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // ILrUICombo
  STDMETHOD(putref_Font)(IFontDisp* pFont) override;
  STDMETHOD(put_Font)(IFontDisp* pFont) override;
  STDMETHOD(get_Font)(IFontDisp** ppFont) override;
  STDMETHOD(put_Enabled)(VARIANT_BOOL vbool) override;
  STDMETHOD(get_Enabled)(VARIANT_BOOL* pbool) override;
  STDMETHOD(put_Appearance)(short appearance) override;
  STDMETHOD(get_Appearance)(short* pappearance) override;
  STDMETHOD(put_BackColor)(OLE_COLOR clr) override;
  STDMETHOD(get_BackColor)(OLE_COLOR* pclr) override;
  STDMETHOD(put_TextColor)(OLE_COLOR clr) override;
  STDMETHOD(get_TextColor)(OLE_COLOR* pclr) override;
  STDMETHOD(get_BackSelColor)(OLE_COLOR* pVal) override;
  STDMETHOD(put_BackSelColor)(OLE_COLOR newVal) override;
  STDMETHOD(get_TextSelColor)(OLE_COLOR* pVal) override;
  STDMETHOD(put_TextSelColor)(OLE_COLOR newVal) override;
  STDMETHOD(get_ActiveColor)(OLE_COLOR* pVal) override;
  STDMETHOD(put_ActiveColor)(OLE_COLOR newVal) override;
  STDMETHOD(get_BackInactiveColor)(OLE_COLOR* pVal) override;
  STDMETHOD(put_BackInactiveColor)(OLE_COLOR newVal) override;
  STDMETHOD(get_FontUseDefault)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_FontUseDefault)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ToolbarDBTVisible)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ToolbarDBTVisible)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ToolbarFLVisible)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ToolbarFLVisible)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ToolbarFTVisible)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ToolbarFTVisible)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_RunButtonVisible)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_RunButtonVisible)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_TButtonsVisibleDBT)(short* pVal) override;
  STDMETHOD(put_TButtonsVisibleDBT)(short newVal) override;
  STDMETHOD(get_TButtonsVisibleFL)(short* pVal) override;
  STDMETHOD(put_TButtonsVisibleFL)(short newVal) override;
  STDMETHOD(get_TButtonsVisibleFT)(short* pVal) override;
  STDMETHOD(put_TButtonsVisibleFT)(short newVal) override;
  STDMETHOD(get_CheckQuery)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_CheckQuery)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_AllowSelectTable)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_AllowSelectTable)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ShowHeader)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ShowHeader)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ShowSortColumn)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ShowSortColumn)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ShowSortOrderColumn)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ShowSortOrderColumn)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ShowFullNames)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ShowFullNames)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_SchemaControlName)(BSTR* pVal) override;
  STDMETHOD(put_SchemaControlName)(BSTR newVal) override;
  STDMETHOD(get_SchemaControl)(IDispatch** pVal) override;
  STDMETHOD(put_SchemaControl)(IDispatch* newVal) override;
  STDMETHOD(get_DBTree)(IDBTree** pVal) override;
  STDMETHOD(get_FieldsList)(IFList** pVal) override;
  STDMETHOD(get_FilterTree)(IFTree** pVal) override;

  // IPerPropertyBrowsing
  STDMETHOD(GetDisplayString)(DISPID dispID, BSTR* pBstr) override;
  STDMETHOD(MapPropertyToPage)(DISPID dispID, CLSID* pClsid) override;
  STDMETHOD(GetPredefinedStrings)(DISPID dispID, CALPOLESTR* pCaStringsOut, CADWORD* pCaCookiesOut) override;
  STDMETHOD(GetPredefinedValue)(DISPID dispID, DWORD dwCookie, VARIANT* pVarOut) override;

  // Persistence, drawing, activation (the templates call these).
  HRESULT IPersistStreamInit_Load(IStream* stream);
  HRESULT IPersistStreamInit_Save(IStream* stream, BOOL clearDirty);
  bool GetDirty() const { return m_bDirty; }
  void SetDirty(bool dirty) { m_bDirty = dirty; }
  HRESULT OnDraw(lr::ole::DrawInfo& di);
  HWND CreateControlWindow(HWND parent, const RECT& pos);
  HRESULT OnDoVerb(LONG verb, const RECT* pos);
  HRESULT OnAmbientChanged(DISPID dispid);
  STDMETHOD(InPlaceDeactivate)() override;

  // The keys of its parts, before the standard way to its site (Tab at
  // either end of its own order, and every key nobody here used).
  BOOL PreTranslateAccelerator(MSG* msg, HRESULT& hr);
  HWND FirstTabStop() const;

  // The control's window and its messages.
  HWND ControlWindow() const { return m_hWndCD; }
  BOOL OnWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // The steps that the toolbars, the layout and the property page use.
  HRESULT ApplyProperty(DISPID dispid);
  HRESULT GetChildControls(IDispatch** dbtree, IDispatch** flist, IDispatch** ftree);
  void EnableOwnControls();
  void UpdateRunButtonFont();
  void ConnectSchemaByName();
  void RebuildLayout();
  void ApplyButtonMasks();
  HRESULT RunQuery();
  // The child's creation result (S_OK once made), for the host.
  HRESULT ChildCreation(int index) const { return m_childResult[static_cast<std::size_t>(index)]; }
  LayoutManager& Layout() { return m_layout; }
  SplitBar& Bar(int id) { return id == IDC_SPLIT_V ? m_splitV : m_splitH; }

 private:
  template <class F>
  HRESULT StockPut(DISPID dispid, F store);
  void ChangeHook(DISPID dispid);
  HRESULT PutOnChildren(LPCOLESTR name, const VARIANT& value, bool dbtree, bool flist, bool ftree);
  HRESULT VisibilityPut(DISPID dispid, LONG& flag, VARIANT_BOOL value);
  HRESULT MaskPut(DISPID dispid, unsigned short& mask, short value, unsigned short all);
  HRESULT ChildGetter(int index, REFIID iid, void** ppv);
  void OnInitDialog();
  void OnDestroyWindow();
  bool CreateToolbar(int index);
  void OnCommand(int id);
  HRESULT QueryOfChild(int index, IQuery** query);

  // Layout and bars.
  LayoutManager m_layout;
  SplitBar m_splitV;
  SplitBar m_splitH;
  // Visibility flags (1 or 0).
  LONG m_tbDBTVisible = 1;
  LONG m_tbFLVisible = 1;
  LONG m_tbFTVisible = 1;
  LONG m_checkQuery = 1;
  LONG m_runVisible = 1;
  CComPtr<IFontDisp> m_pFont;
  short m_nAppearance = 1;
  VARIANT_BOOL m_bEnabled = VARIANT_TRUE;
  OLE_COLOR m_clrBackColor = 0x80000005;
  OLE_COLOR m_clrTextColor = 0x80000008;
  OLE_COLOR m_clrBackSelColor = 0x8000000D;
  OLE_COLOR m_clrTextSelColor = 0x8000000E;
  OLE_COLOR m_clrActiveColor = 0x80000002;
  OLE_COLOR m_clrBackInactiveColor = 0x8000000B;
  VARIANT_BOOL m_fontUseDefault = VARIANT_TRUE;
  VARIANT_BOOL m_allowSelectTable = VARIANT_TRUE;
  VARIANT_BOOL m_showHeader = VARIANT_TRUE;
  VARIANT_BOOL m_showSortColumn = VARIANT_TRUE;
  VARIANT_BOOL m_showSortOrderColumn = VARIANT_TRUE;
  VARIANT_BOOL m_showFullNames = VARIANT_TRUE;
  CComBSTR m_schemaName;
  // Toolbars 400, 401, 402 and their image lists.
  std::array<CToolBarCtrl, 3> m_toolbars;
  std::array<CImageList, 3> m_images;
  std::array<unsigned short, 3> m_masks{7, 63, 127};
  // Copies of the four snippets: the three toolbar rows and the Run row.
  std::array<LayoutEntry*, 4> m_snippets{};
  // Host windows 201, 202, 203: one container each with its control.
  std::array<std::unique_ptr<lr::ole::Form>, 3> m_hosts;
  std::array<HRESULT, 3> m_childResult{E_FAIL, E_FAIL, E_FAIL};
  std::unique_ptr<CComboWindow> m_window;
  CButton m_run;
  COLORREF m_background = 0;
  bool m_bDirty = false;
};
