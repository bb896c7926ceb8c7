// The Schema control: owns the schema document, hands out the model
// objects through its object cache, holds the output settings and sends the
// schema events.
#pragma once

#include <string>

#include "com/com.h"
#include "com/connpt.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "com/ole.h"
#include "lr_i.h"
#include "model/ObjectsCache.h"
#include "ole/control.h"
#include "query/SelectionIndex.h"
#include "xml/dom.h"

// System error codes of the core library.
inline constexpr HRESULT LR_E_SCHEMA_NOT_LOADED = LR_HR(0x80000001);
inline constexpr HRESULT LR_E_ACTION_CANCELED = LR_HR(0x80000002);

class CSchema : public CComObjectRootEx<CComSingleThreadModel>,
                public CComCoClass<CSchema, &CLSID_Schema>,
                public IDispatchImpl<ISchema>,
                public IConnectionPointContainerImpl<CSchema>,
                public CProxyDISchemaEvents<CSchema>,
                public CProxyISchemaEvents<CSchema>,
                public CProxyIPropertyNotifySink<CSchema>,
                public IProvideClassInfo2Impl<&TypeInfo_Schema>,
                public lr::ole::CControlState,
                public IOleObjectImpl<CSchema>,
                public IOleControlImpl<CSchema>,
                public IOleInPlaceObjectWindowlessImpl<CSchema>,
                public IViewObjectImpl<CSchema>,
                public IPersistStreamInitImpl<CSchema>,
                public IPersistStorageImpl<CSchema>,
                public ISpecifyPropertyPagesImpl<CSchema>,
                public IPerPropertyBrowsing {
 public:
  CSchema();
  ~CSchema();

  DECLARE_NOT_AGGREGATABLE(CSchema)
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CSchema)
    COM_INTERFACE_ENTRY(ISchema)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IOleControl)
    COM_INTERFACE_ENTRY(IOleObject)
    COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
    COM_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
    COM_INTERFACE_ENTRY(IOleInPlaceObject)
    COM_INTERFACE_ENTRY(IViewObjectEx)
    COM_INTERFACE_ENTRY(IViewObject2)
    COM_INTERFACE_ENTRY2(IViewObject, IViewObject2)
    COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
    COM_INTERFACE_ENTRY(IProvideClassInfo2)
    COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
    COM_INTERFACE_ENTRY(IPersistStreamInit)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
    COM_INTERFACE_ENTRY(IPersistStorage)
    COM_INTERFACE_ENTRY(IPerPropertyBrowsing)
  END_COM_MAP()

  // What the control persists, in this order, and its two property pages.
  BEGIN_PROP_MAP(CSchema)
    PROP_DATA_ENTRY("_cx", m_sizeExtent.cx, VT_UI4)
    PROP_DATA_ENTRY("_cy", m_sizeExtent.cy, VT_UI4)
    PROP_ENTRY("ResultTablesName", 18, CLSID_NULL)
    PROP_ENTRY("ResultFieldsName", 19, CLSID_NULL)
    PROP_ENTRY("ConstDoubleQuoteSubstitute", 20, CLSID_NULL)
    PROP_ENTRY("IdDelimiter", 21, CLSID_NULL)
    PROP_ENTRY("ConstSingleQuoteSubstitute", 22, CLSID_NULL)
    PROP_ENTRY("ConstUseDoubleQuotes", 23, CLSID_NULL)
    PROP_ENTRY("ConstDateTimeFormat", 24, CLSID_NULL)
    PROP_ENTRY("ConstDateTimeFormatSQL", 25, CLSID_NULL)
    PROP_ENTRY("JoinType", 26, CLSID_NULL)
    PROP_ENTRY("ConstBoolTrue", 28, CLSID_NULL)
    PROP_ENTRY("ConstBoolFalse", 29, CLSID_NULL)
    PROP_ENTRY("FormatOutput", 30, CLSID_NULL)
    PROP_ENTRY("UseSquareBrackets", 31, CLSID_NULL)
    PROP_ENTRY("UseQualifiedColumns", 32, CLSID_NULL)
    PROP_PAGE(CLSID_SchemaProp)
    PROP_PAGE(CLSID_SchemaProp2)
  END_PROP_MAP()

  BEGIN_CONNECTION_POINT_MAP(CSchema)
    CONNECTION_POINT_ENTRY(DIID_DISchemaEvents)
    CONNECTION_POINT_ENTRY(IID_ISchemaEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
  END_CONNECTION_POINT_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- ISchema ------------------------------------------------------------
  STDMETHOD(load)(VARIANT source) override;
  STDMETHOD(save)(VARIANT destination) override;
  STDMETHOD(get_Tables)(ITables** pVal) override;
  STDMETHOD(get_Schema)(IDispatch** pVal) override;
  STDMETHOD(get_LTables)(ILTables** pVal) override;
  STDMETHOD(get_Query)(IQuery** pVal) override;
  STDMETHOD(Generate)(IDispatch* ADOConnection, BSTR TablesFilter, ::JoinsFilter JoinsFilter,
                      VARIANT_BOOL IncludeKeyColumns) override;
  STDMETHOD(GetObject)(BSTR Id, IDispatch** object) override;
  STDMETHOD(get_FunctionDefs)(IFunctionDefs** pVal) override;
  STDMETHOD(CreateColumnSelector)(IColumnSelector** Selector) override;
  STDMETHOD(CreateFuncSelector)(IFuncSelector** Selector) override;
  STDMETHOD(loadFunctionDefs)(VARIANT source) override;
  STDMETHOD(saveFunctionDefs)(VARIANT destination) override;
  STDMETHOD(get_ResultTablesName)(::ResultTableName* pVal) override;
  STDMETHOD(put_ResultTablesName)(::ResultTableName newVal) override;
  STDMETHOD(get_ResultFieldsName)(::ResultFieldName* pVal) override;
  STDMETHOD(put_ResultFieldsName)(::ResultFieldName newVal) override;
  STDMETHOD(get_ConstDoubleQuoteSubstitute)(BSTR* pVal) override;
  STDMETHOD(put_ConstDoubleQuoteSubstitute)(BSTR newVal) override;
  STDMETHOD(get_IdDelimiter)(BSTR* pVal) override;
  STDMETHOD(put_IdDelimiter)(BSTR newVal) override;
  STDMETHOD(get_ConstSingleQuoteSubstitute)(BSTR* pVal) override;
  STDMETHOD(put_ConstSingleQuoteSubstitute)(BSTR newVal) override;
  STDMETHOD(get_ConstUseDoubleQuotes)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ConstUseDoubleQuotes)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ConstDateTimeFormat)(BSTR* pVal) override;
  STDMETHOD(put_ConstDateTimeFormat)(BSTR newVal) override;
  STDMETHOD(get_ConstDateTimeFormatSQL)(BSTR* pVal) override;
  STDMETHOD(put_ConstDateTimeFormatSQL)(BSTR newVal) override;
  STDMETHOD(get_JoinType)(::TablesJoinType* pVal) override;
  STDMETHOD(put_JoinType)(::TablesJoinType newVal) override;
  STDMETHOD(ResetFunctionDefs)() override;
  STDMETHOD(get_ConstBoolTrue)(BSTR* pVal) override;
  STDMETHOD(put_ConstBoolTrue)(BSTR newVal) override;
  STDMETHOD(get_ConstBoolFalse)(BSTR* pVal) override;
  STDMETHOD(put_ConstBoolFalse)(BSTR newVal) override;
  STDMETHOD(get_FormatOutput)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_FormatOutput)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_UseSquareBrackets)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_UseSquareBrackets)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_UseQualifiedColumns)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_UseQualifiedColumns)(VARIANT_BOOL newVal) override;
  STDMETHOD(About)() override;

  // ---- IPerPropertyBrowsing (design/SchemaBrowsing.cpp) -----------------------
  // Every property shown as its value; predefined texts for the two
  // boolean texts and the two date formats; no property tied to a page.
  STDMETHOD(GetDisplayString)(DISPID dispID, BSTR* pBstr) override;
  STDMETHOD(MapPropertyToPage)(DISPID dispID, CLSID* pClsid) override;
  STDMETHOD(GetPredefinedStrings)(DISPID dispID, CALPOLESTR* pCaStringsOut, CADWORD* pCaCookiesOut) override;
  STDMETHOD(GetPredefinedValue)(DISPID dispID, DWORD dwCookie, VARIANT* pVarOut) override;

  // ---- Embedding (SchemaPersist.cpp) ------------------------------------------
  // The persisted state: the settings as XML property text, then the
  // document without its `oid` attributes, each a length-prefixed string.
  HRESULT IPersistStreamInit_Load(IStream* stream);
  // Traced, then the standard handling.
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) override;
  HRESULT IPersistStreamInit_Save(IStream* stream, BOOL clearDirty);
  // Any new size makes the extent 700 by 700 HIMETRIC.
  HRESULT OnSetExtent(DWORD aspect, const SIZEL& size);
  // Sets this control as SchemaControl of each UI control of its form that
  // names it and has none yet.
  HRESULT ConnectUiControls();
  // The design-time drawing: the bounds, a flat button frame over them and
  // the design picture centred (the form shows nothing of the control at
  // run time: it is registered as invisible then).
  HRESULT OnDraw(lr::ole::DrawInfo& di);
  // The design picture (bitmap 100) and its size in HIMETRIC.
  HBITMAP DesignPicture() const { return m_designPicture; }
  SIZEL DesignPictureSize() const { return m_designPictureSize; }
  // A new control loaded from persisted bytes (for programs that link the
  // core archive, such as a fuzz target); *control is set even when the
  // load fails, so that the caller can look at what it holds.
  static HRESULT LoadPersisted(const BYTE* data, size_t size, IPersistStreamInit** control);

  // ---- For the model --------------------------------------------------------
  IXMLDOMDocument2* MainDocument() const { return m_doc; }
  _CObjectsCache& Cache() { return m_cache; }
  // The selected columns of the query by ref.
  CSelectionIndex& Selection() { return m_selection; }
  bool IsLoaded() const { return m_loaded; }
  // "schema not loaded." (0x80000001) with error information when no
  // document is loaded, else S_OK.
  HRESULT CheckLoaded() const;
  // A new document from the document ProgID with "SelectionLanguage"
  // "XPath".
  static HRESULT CreateDocument(IXMLDOMDocument2** doc);
  // A new document that validates what it loads against the XML schema
  // and keeps the absent attributes absent (no declared defaults written).
  HRESULT CreateValidatingDocument(IXMLDOMDocument2** doc);
  // Gives doc the XML-schema cache, to validate without writing defaults.
  HRESULT UseXmlSchema(IXMLDOMDocument2* doc);
  // The error of a load that did not succeed: the parser's code (E_FAIL
  // when it carries no failure) and its reason and source, as sentences.
  static HRESULT LoadFailure(IXMLDOMDocument* doc, HRESULT loadHr);
  // Saves a deep copy of element, without oid attributes and after the
  // processing instruction xml of version 1.0 and encoding utf-8, to
  // destination (anything the DOM's save accepts).
  HRESULT SaveCopy(IXMLDOMNode* element, VARIANT destination);
  // A new copy of the blank query (its document element is `query`) and of
  // the placeholder schema document, their `fdefid` built with the
  // delimiter in force.
  HRESULT CreateBlankQuery(IXMLDOMDocument2** doc);
  HRESULT CreatePlaceholderDocument(IXMLDOMDocument2** doc);
  // Object ids for the layout elements of the main document (after schema
  // generation), with the delimiter in force.
  HRESULT AssignLayoutOids();
  // Marks the control as changed (it asks to be saved).
  void SetDirty(bool dirty) { m_dirty = dirty; }
  bool GetDirty() const { return m_dirty; }

  // Error information with the Schema class as source and ISchema as the
  // interface; returns hr.
  static HRESULT Error(const std::u16string& description, HRESULT hr);
  // XML_E_TOODEEP with the sentence that tells why a document nested
  // deeper than a document may be was not saved.
  static HRESULT TooDeepToSave();

  // Output settings as the model reads them.
  ::ResultTableName ResultTablesName() const { return m_resultTablesName; }
  ::ResultFieldName ResultFieldsName() const { return m_resultFieldsName; }
  BSTR ConstDoubleQuoteSubstitute() const { return m_constDoubleQuoteSubstitute; }
  OLECHAR IdDelimiter() const { return m_cache.Delimiter(); }
  BSTR ConstSingleQuoteSubstitute() const { return m_constSingleQuoteSubstitute; }
  bool ConstUseDoubleQuotes() const { return m_constUseDoubleQuotes; }
  BSTR ConstDateTimeFormat() const { return m_constDateTimeFormat; }
  BSTR ConstDateTimeFormatSQL() const { return m_constDateTimeFormatSQL; }
  ::TablesJoinType JoinType() const { return m_joinType; }
  BSTR ConstBoolTrue() const { return m_constBoolTrue; }
  BSTR ConstBoolFalse() const { return m_constBoolFalse; }
  VARIANT_BOOL FormatOutput() const { return m_formatOutput; }
  VARIANT_BOOL UseSquareBrackets() const { return m_useSquareBrackets; }
  VARIANT_BOOL UseQualifiedColumns() const { return m_useQualifiedColumns; }

  // The UI words of the core library (through its module object).
  static BSTR TrueText();
  static BSTR FalseText();
  static BSTR NotText();

  // ---- Events -----------------------------------------------------------------
  // Each goes to the DISchemaEvents sinks, then to the ISchemaEvents sinks;
  // nothing is sent while the events are frozen.
  HRESULT Fire_SchemaLoaded();
  HRESULT Fire_QueryLoaded();
  HRESULT Fire_ObjectChanging(BSTR Id, IDispatch* Obj, BSTR elementName, VARIANT* Value, VARIANT* Cancel);
  HRESULT Fire_ObjectChanged(BSTR Id, IDispatch* Obj, BSTR elementName);
  HRESULT Fire_ObjectRemoved(BSTR Id, IDispatch* Obj, BSTR elementName);
  HRESULT Fire_Format(BSTR Id, IOperand* Operand, VARIANT* Value);
  // Whether an event now would reach anybody (events not frozen, a sink
  // advised), so that a caller can skip making what only the event needs.
  bool EventsHeard() const;
  bool EventsFrozen() const { return m_eventsFrozen > 0; }

  // Freezes the events for its lifetime; guards nest.
  class FreezeEvents {
   public:
    explicit FreezeEvents(CSchema* schema) : m_schema(schema) { ++m_schema->m_eventsFrozen; }
    ~FreezeEvents() { --m_schema->m_eventsFrozen; }
    FreezeEvents(const FreezeEvents&) = delete;
    FreezeEvents& operator=(const FreezeEvents&) = delete;

   private:
    CSchema* m_schema;
  };

  // ---- Validation ---------------------------------------------------------------
  static HRESULT ValidateSchema(IXMLDOMDocument* doc);
  static HRESULT ValidateFunctionDefs(IXMLDOMDocument* doc, IXMLDOMElement* functionDefs);
  static HRESULT ValidateQuery(IXMLDOMDocument* doc, IXMLDOMElement* query);

  // ---- Linked-tables builder (used by schema generation) ----------------------
  HRESULT BuildLTables(BSTR tablesFilter, ::JoinsFilter joinsFilter);
  HRESULT AddLTable(IXMLDOMElement* parent, BSTR name, int depth, BSTR tablesFilter,
                    ::JoinsFilter joinsFilter);
  HRESULT FillLColumns(IXMLDOMElement* table, IXMLDOMElement* ltable);
  // Whether the builder gives key columns an lcolumn (false at creation).
  bool m_includeKeyColumns = false;

 private:
  friend class FreezeEvents;
  HRESULT ReplaceFunctionDefs(IXMLDOMElement* newDefs);
  // Whether the definitions may replace the document's: valid as a load
  // checks them, and every definition the query names among them (else the
  // validation's failure and error information). Nothing is changed;
  // *checked is the copy to put in, with the attribute defaults written.
  HRESULT TryFunctionDefs(IXMLDOMElement* newDefs, IXMLDOMElement** checked);
  HRESULT LoadResourceDocument(HMODULE module, const char16_t* name, IXMLDOMDocument2** doc);
  HRESULT FixBlankFdefid(IXMLDOMNode* root);
  // A copy of element, in a document of its own that starts with the XML
  // declaration, for saving.
  HRESULT CopyForSave(IXMLDOMNode* element, IXMLDOMDocument2** out);
  HRESULT PutText(CComBSTR& member, BSTR newVal, DISPID dispid, const char16_t* name);

  // Drops a persisted document kept from a load (a new document came).
  void ForgetKeptDocument() {
    m_keptDocument.Empty();
    m_documentKept = false;
  }

  bool m_loaded = false;
  bool m_dirty = false;
  // The text of a persisted document that did not parse or validate: kept
  // and written back by the next save until a new document is loaded or
  // generated.
  CComBSTR m_keptDocument;
  bool m_documentKept = false;  // m_keptDocument is null for a zero-length part
  int m_eventsFrozen = 0;
  _CObjectsCache m_cache;
  CSelectionIndex m_selection;  // cleared when the main document is replaced
  CComPtr<IXMLDOMDocument2> m_doc;
  CComPtr<IXMLDOMDocument2> m_funcDefsDoc;
  CComPtr<IXMLDOMDocument2> m_blankDoc;
  CComPtr<IXMLDOMDocument2> m_placeholderDoc;
  CComPtr<IXMLDOMDocument2> m_xschemaDoc;
  CComPtr<IXMLDOMDocument2> m_tempDoc;
  CComPtr<IXMLDOMSchemaCollection> m_schemaCache;
  HMODULE m_hResLib = nullptr;
  HBITMAP m_designPicture = nullptr;
  SIZEL m_designPictureSize{0, 0};

  ::ResultTableName m_resultTablesName = ResultTableName_Alias;
  ::ResultFieldName m_resultFieldsName = ResultFieldName_Alias;
  CComBSTR m_constDoubleQuoteSubstitute;
  CComBSTR m_constSingleQuoteSubstitute;
  bool m_constUseDoubleQuotes = false;
  CComBSTR m_constDateTimeFormat;
  CComBSTR m_constDateTimeFormatSQL;
  ::TablesJoinType m_joinType = JoinType_InnerJoin;
  CComBSTR m_constBoolTrue;
  CComBSTR m_constBoolFalse;
  VARIANT_BOOL m_formatOutput = VARIANT_TRUE;
  VARIANT_BOOL m_useSquareBrackets = VARIANT_TRUE;
  VARIANT_BOOL m_useQualifiedColumns = VARIANT_TRUE;
};
