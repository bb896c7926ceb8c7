// The property page of the composite control (dialog 108): the name of the
// Schema control to bind to, with the container's Schema controls to pick
// from, the Run button and the three toolbars, and the buttons each
// toolbar shows. It reads and writes the control's properties by name
// through IDispatch; its dialog and texts come from this library whatever
// the module's resource instance is.
#pragma once

#include <string>
#include <vector>

#include "com/object.h"
#include "lruicmb_i.h"
#include "ole/proppage.h"
#include "ui/controls.h"

// The values of the page.
struct UICmbPropValues {
  std::u16string schemaControlName;
  bool runButton = false, toolbarDBT = false, toolbarFL = false, toolbarFT = false;
  LONG buttonsDBT = 0, buttonsFL = 0, buttonsFT = 0;
};

// The controls of dialog 108 and the button lists' string ids.
enum : int {
  IDC_CMB_SCHEMA = 207,
  IDC_CMB_RUN = 208,
  IDC_CMB_TB_DBT = 209,
  IDC_CMB_TB_FL = 210,
  IDC_CMB_TB_FT = 211,
  IDC_CMB_LIST_DBT = 212,
  IDC_CMB_LIST_FL = 213,
  IDC_CMB_LIST_FT = 214,
};

// Reads the eight values by name from an object that offers ILrUICombo
// (E_FAIL otherwise); the first failing read ends it with its HRESULT and
// leaves the values read before it.
HRESULT ReadUICmbProps(IUnknown* object, UICmbPropValues* values);
// Writes them in the same order; the first failing write ends it.
HRESULT WriteUICmbProps(IUnknown* object, const UICmbPropValues& values);
// The "Name" of every container control next to the object whose extender
// offers ISchema, in the container's order; empty without a client site.
std::vector<std::u16string> SchemaControlNames(IUnknown* object);

class CUICmbProp : public CComObjectRootEx<CComSingleThreadModel>,
                   public CComCoClass<CUICmbProp, &CLSID_LrUICmbProp>,
                   public lr::ole::CPropertyPageImpl<CUICmbProp> {
 public:
  enum { IDD = 108, IDS_TITLE = 104 };
  DECLARE_NOT_AGGREGATABLE(CUICmbProp)
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CUICmbProp)
    COM_INTERFACE_ENTRY(IPropertyPage)
  END_COM_MAP()

  BEGIN_MSG_MAP(CUICmbProp)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(IDC_CMB_RUN, BN_CLICKED, OnChanged)
    COMMAND_RANGE_HANDLER(IDC_CMB_TB_DBT, IDC_CMB_TB_FT, OnToolbarBox)
    COMMAND_HANDLER(IDC_CMB_SCHEMA, CBN_EDITCHANGE, OnChanged)
    COMMAND_HANDLER(IDC_CMB_SCHEMA, CBN_SELCHANGE, OnChanged)
    NOTIFY_ID_HANDLER(IDC_CMB_LIST_DBT, OnListNotify)
    NOTIFY_ID_HANDLER(IDC_CMB_LIST_FL, OnListNotify)
    NOTIFY_ID_HANDLER(IDC_CMB_LIST_FT, OnListNotify)
  END_MSG_MAP()

  // Writes the values to the first object when there is one; the dirty
  // flag is cleared either way.
  STDMETHOD(Apply)() override;

  UICmbPropValues ReadControls() const;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnChanged(WORD, WORD, HWND, BOOL&);
  LRESULT OnToolbarBox(WORD, WORD id, HWND, BOOL&);
  LRESULT OnListNotify(int, NMHDR* hdr, BOOL&);
  void ShowValues(const UICmbPropValues& values);
  IUnknown* FirstObject() const { return m_ppUnk.empty() ? nullptr : m_ppUnk[0].p; }

  bool m_initialising = true;
};
