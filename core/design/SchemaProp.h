// The Schema control's two property pages: the operations page
// `CSchemaProp` (dialog 330: retrieve, load and save the schema document,
// load, reset and save the function definitions) and the SQL settings page
// `CSchemaProp2` (dialog 159: ten output settings). Each holds its own
// reference on the Schema control while its dialog exists.
#pragma once

#include <string>

#include "com/object.h"
#include "design/SchemaOps.h"
#include "design/SqlSettings.h"
#include "lr_i.h"
#include "ole/proppage.h"

// Switches the modeless windows of the Schema control's container frame
// off for its lifetime (when the control has an in-place site whose window
// context gives a frame); every failure in this is ignored.
class CFrameModelessGuard {
 public:
  explicit CFrameModelessGuard(ISchema* schema);
  ~CFrameModelessGuard();
  CFrameModelessGuard(const CFrameModelessGuard&) = delete;
  CFrameModelessGuard& operator=(const CFrameModelessGuard&) = delete;
  static void EnableFrameModeless(ISchema* schema, BOOL enable);

 private:
  CComPtr<ISchema> m_schema;
};

class CSchemaProp : public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CSchemaProp, &CLSID_SchemaProp>,
                    public lr::ole::CPropertyPageImpl<CSchemaProp> {
 public:
  enum { IDD = 330, IDS_TITLE = 326 };
  DECLARE_NOT_AGGREGATABLE(CSchemaProp)
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CSchemaProp)
    COM_INTERFACE_ENTRY(IPropertyPage)
  END_COM_MAP()

  BEGIN_MSG_MAP(CSchemaProp)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_HANDLER(IDC_RETRIEVE_SCHEMA, BN_CLICKED, OnRetrieveSchema)
    COMMAND_HANDLER(IDC_LOAD_SCHEMA, BN_CLICKED, OnFileOperation)
    COMMAND_HANDLER(IDC_SAVE_SCHEMA, BN_CLICKED, OnFileOperation)
    COMMAND_HANDLER(IDC_LOAD_FUNCTION_DEFS, BN_CLICKED, OnFileOperation)
    COMMAND_HANDLER(IDC_SAVE_FUNCTION_DEFS, BN_CLICKED, OnFileOperation)
    COMMAND_HANDLER(IDC_RESET_FUNCTION_DEFS, BN_CLICKED, OnFileOperation)
  END_MSG_MAP()

  STDMETHOD(Deactivate)() override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRetrieveSchema(WORD, WORD, HWND, BOOL&);
  LRESULT OnFileOperation(WORD, WORD id, HWND, BOOL&);

  CComPtr<ISchema> m_schema;
};

class CSchemaProp2 : public CComObjectRootEx<CComSingleThreadModel>,
                     public CComCoClass<CSchemaProp2, &CLSID_SchemaProp2>,
                     public lr::ole::CPropertyPageImpl<CSchemaProp2> {
 public:
  enum { IDD = 159, IDS_TITLE = 155 };
  DECLARE_NOT_AGGREGATABLE(CSchemaProp2)
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CSchemaProp2)
    COM_INTERFACE_ENTRY(IPropertyPage)
  END_COM_MAP()

  BEGIN_MSG_MAP(CSchemaProp2)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_CODE_HANDLER(CBN_SELCHANGE, OnSettingChanged)
    COMMAND_CODE_HANDLER(CBN_EDITCHANGE, OnSettingChanged)
    COMMAND_HANDLER(IDC_USE_DOUBLE_QUOTES, BN_CLICKED, OnSettingChanged)
    COMMAND_HANDLER(IDC_DOUBLE_QUOTE_SUBSTITUTE, EN_CHANGE, OnSettingChanged)
    COMMAND_HANDLER(IDC_SINGLE_QUOTE_SUBSTITUTE, EN_CHANGE, OnSettingChanged)
  END_MSG_MAP()

  // Writes the ten settings. A setting that cannot be written is shown
  // (its name and the error) and the page stays dirty; the settings
  // before it stay written.
  STDMETHOD(Apply)() override;
  STDMETHOD(Deactivate)() override;

  // The page's controls to and from the values.
  void ShowValues(const SqlSettingsValues& values);
  SqlSettingsValues ReadValues() const;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSettingChanged(WORD, WORD, HWND, BOOL&);
  void InitControls();
  IUnknown* FirstObject() const { return m_ppUnk.empty() ? nullptr : m_ppUnk[0].p; }

  bool m_initialising = true;
  CComPtr<ISchema> m_schema;
};
