#include "query/Query.h"

#include <algorithm>
#include <string>
#include <vector>

#include "model/DomHelpers.h"
#include "model/ObjectIds.h"
#include "model/SchemaValidation.h"
#include "query/FunctionDef.h"
#include "query/FunctionDefs.h"
#include "query/SelectedColumns.h"
#include "xml/xpath.h"

using namespace lr::model;

namespace {

HRESULT SelectChildElement(IXMLDOMNode* context, const char16_t* xpath, IXMLDOMElement** element) {
  *element = nullptr;
  CComPtr<IXMLDOMNode> node;
  HRESULT hr = context->selectSingleNode(CComBSTR(xpath), &node);
  if (FAILED(hr)) return hr;
  // selectSingleNode reports a missing node with S_FALSE, which passes FAILED. Turning it into
  // E_FAIL lets callers use the element after any success.
  if (!node) return E_FAIL;
  return FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element))) ? E_FAIL : S_OK;
}

// ObjectChanged for the cached object of the plain id (null when the model
// has no object for it), with the id's escaped form.
void FireForId(CSchema* schema, const std::u16string& id, const char16_t* elementName) {
  std::u16string oid;
  if (FAILED(EncodeXmlName(id, &oid))) return;
  CComPtr<IDispatch> obj;
  schema->Cache().GetObject(id, &obj);
  schema->Fire_ObjectChanged(CComBSTR(oid), obj, CComBSTR(elementName));
}

// Renumbers the sorted columns 1 to n and keeps their relative order. Columns that hold 5, nothing
// and 2 in document order end up with 2, 3 and 1.
HRESULT NormalizeSortOrdersOf(CSchema* schema, IXMLDOMNode* query, bool fire) {
  CComPtr<IXMLDOMNodeList> list;
  // Columns without a sortType, or with "none", are not selected, so a sortOrder they may hold
  // neither counts nor changes.
  HRESULT hr = query->selectNodes(CComBSTR(u"selected/selcolumn[@sortType and not(@sortType='none')]"), &list);
  if (FAILED(hr)) return hr;
  struct Sorted {
    CComPtr<IXMLDOMElement> element;
    LONG order;
    bool present;
    std::u16string old;
  };
  std::vector<Sorted> sorted;
  CComPtr<IXMLDOMNode> node;
  while (list->nextNode(&node) == S_OK && node) {
    // A missing or unreadable number keeps this starting key and so sorts behind every smaller
    // one.
    Sorted s{nullptr, 65536, false, {}};
    node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&s.element));
    // Released on each round because nextNode writes into the same pointer, and a reference still
    // held there would leak.
    node.Release();
    if (!s.element) continue;
    s.present = SUCCEEDED(ReadAttr(s.element, u"sortOrder", &s.old));
    CComVariant number;
    if (s.present && SUCCEEDED(GetAttributeAs(s.element, u"sortOrder", &number, VT_I4))) s.order = number.lVal;
    sorted.push_back(std::move(s));
  }
  // The stable sort keeps document order among equal numbers: two columns that both hold 2 stay in
  // the order they stand in.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Sorted& a, const Sorted& b) { return a.order < b.order; });
  // Every number is written before any sink hears of one, so that a sink
  // reading the selection sees it renumbered as a whole.
  std::vector<IXMLDOMElement*> changed;
  for (size_t i = 0; i < sorted.size(); ++i) {
    std::u16string text = Decimal(static_cast<long>(i + 1));
    // Compares text, not numbers, so "01" is rewritten as "1" even when the place is right.
    // Unchanged columns cause no event.
    if (sorted[i].present && sorted[i].old == text) continue;
    hr = SetAttributeText(sorted[i].element, u"sortOrder", text.c_str());
    if (FAILED(hr)) return hr;
    // A borrowed pointer: `sorted` holds the reference until the function returns, also while
    // sinks run.
    changed.push_back(sorted[i].element);
  }
  if (!fire) return S_OK;
  for (IXMLDOMElement* element : changed) FireColumnChanged(schema, element);
  return S_OK;
}

}  // namespace

STDMETHODIMP CQuery::get_Selected(ISelectedColumns** pVal) { return GetChildObject(*this, u"/selected", pVal); }

STDMETHODIMP CQuery::get_RootCondition(IFunction** pVal) { return GetChildObject(*this, u"/function", pVal); }

STDMETHODIMP CQuery::load(VARIANT source) {
  LR_TRY
  if (m_schema == nullptr || m_schema->MainDocument() == nullptr) return E_FAIL;
  CComVariant src;
  HRESULT hr = VariantCopyInd(&src, &source);
  if (FAILED(hr)) return hr;

  // Read and check the new query on its own first: until every rule
  // holds, nothing of the schema document or of the cache changes.
  CComPtr<IXMLDOMDocument2> doc;
  hr = m_schema->CreateValidatingDocument(&doc);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = doc->load(src, &ok);
  // MSXML can report a parse error with S_FALSE, so the flag is tested as well as the result.
  if (FAILED(hr) || ok != VARIANT_TRUE) return CSchema::LoadFailure(doc, hr);
  CComPtr<IXMLDOMElement> loaded;
  hr = doc->get_documentElement(&loaded);
  if (FAILED(hr) || !loaded) return E_FAIL;
  CComBSTR tag;
  hr = loaded->get_tagName(&tag);
  if (FAILED(hr)) return hr;
  if (View(tag) != u"query")
    return ReportSchemaError(LR_E_QUERY_RULE, u"document element must be <query>, not <" +
                                                  std::u16string(View(tag)) + u">.");
  const OLECHAR delimiter = m_schema->IdDelimiter();
  // Ids are assigned before the check, so ValidateQuery receives an element that already carries
  // them.
  hr = AssignObjectIds(loaded, delimiter);
  if (FAILED(hr)) return hr;
  IXMLDOMDocument2* main = m_schema->MainDocument();
  hr = CSchema::ValidateQuery(main, loaded);
  if (FAILED(hr)) return hr;

  CComPtr<IXMLDOMElement> root;
  hr = main->get_documentElement(&root);
  if (FAILED(hr) || !root) return E_FAIL;
  // Held past the replacement, because the test after the rebinding still compares this object's
  // node with it.
  CComPtr<IXMLDOMElement> old;
  if (FAILED(SelectChildElement(root, u"query", &old))) return E_FAIL;
  CComPtr<IXMLDOMNode> replaced;
  hr = root->replaceChild(loaded, old, &replaced);
  if (FAILED(hr)) return hr;
  // The element in the document is the imported copy.
  CComPtr<IXMLDOMElement> query, selected;
  hr = SelectChildElement(root, u"query", &query);
  if (FAILED(hr)) return hr;
  hr = AssignObjectIds(query, delimiter);
  if (FAILED(hr)) return hr;
  hr = SelectChildElement(query, u"selected", &selected);
  if (FAILED(hr)) return hr;

  // The query and its selection go on as the same objects over the new
  // elements; every other object of the old query lost its element.
  m_schema->Selection().Clear();  // it held the old selection's elements
  _CObjectsCache& cache = m_schema->Cache();
  // The two surviving objects get their new elements before FollowBranch goes through the rest of
  // the "query" branch.
  cache.Rebind(u"query", query);
  cache.Rebind(u"query/selected", selected);
  cache.FollowBranch(u"query");
  // Without a "query" entry in the cache, Rebind cannot reach this object. If it stood over the
  // replaced element, it is attached to the new one here.
  if (!cache.Contains(u"query") && m_node.IsEqualObject(old)) AttachNode(query);

  // Loaded numbers may have gaps or repeats. Renumbering waits until ids and cache match the new
  // elements, since its events let sinks read the selection.
  hr = NormalizeSortOrdersOf(m_schema, query, true);
  if (FAILED(hr)) return hr;
  m_schema->Fire_QueryLoaded();
  FireForId(m_schema, u"ltables", u"ltables");
  FireForId(m_schema, u"query/selected", u"selected");
  FireForId(m_schema, u"query/function", u"function");
  return S_OK;
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::save(VARIANT destination) {
  LR_TRY
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr) return E_FAIL;
  CComVariant dest;
  hr = VariantCopyInd(&dest, &destination);
  if (FAILED(hr)) return hr;
  if (dest.vt == VT_BSTR) return m_schema->SaveCopy(m_node, dest);
  // VT_DISPATCH can be read through punkVal because IDispatch derives from IUnknown and both
  // members share the variant's storage.
  if ((dest.vt == VT_UNKNOWN || dest.vt == VT_DISPATCH) && dest.punkVal != nullptr) {
    // An object has to offer IStream; any other is refused with E_INVALIDARG.
    CComPtr<IStream> stream;
    if (FAILED(dest.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) || !stream)
      return E_INVALIDARG;
    return m_schema->SaveCopy(m_node, CComVariant(static_cast<IUnknown*>(stream.p)));
  }
  return E_INVALIDARG;
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::CreateFunction(BSTR DefinitionName, IFunction** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (m_schema == nullptr) return E_FAIL;
  CComPtr<IDispatch> holder;
  if (SysStringLen(DefinitionName) != 0) {
    std::u16string id = u"functiondefs/functiondef";
    id += m_schema->IdDelimiter();
    id += View(DefinitionName);
    IDispatch* raw = nullptr;
    HRESULT hr = m_schema->Cache().GetObject(id, &raw);
    if (FAILED(hr))
      return CSchema::Error(u"No function definition is named '" + std::u16string(View(DefinitionName)) + u"'.", hr);
    holder.Attach(raw);
  } else {
    // The first definition of kind "operator", in document order.
    CComPtr<IDispatch> defsHolder;
    CFunctionDefs* defs = nullptr;
    HRESULT hr = GetCachedClass(m_schema, u"functiondefs", defsHolder, &defs);
    if (FAILED(hr)) return hr == E_FAIL ? E_FAIL : hr;
    hr = defs->CheckNode();
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMNode> first;
    hr = defs->m_node->selectSingleNode(CComBSTR(u"(functiondef[@kind='operator'])[1]"), &first);
    if (FAILED(hr)) return hr;
    std::u16string oid;
    if (!first || FAILED(ReadAttr(first, u"oid", &oid))) return E_POINTER;
    hr = m_schema->GetObject(CComBSTR(oid), &holder);
    if (FAILED(hr)) return hr;
  }
  CFunctionDef* definition = holder ? dynamic_cast<CFunctionDef*>(holder.p) : nullptr;
  if (definition == nullptr) return E_POINTER;
  return definition->CreateFunction(pVal);
  LR_CATCH_RETURN
}

// The first selected column decides the root table. An empty selection succeeds with a null table,
// so callers must test the pointer as well as the result.
STDMETHODIMP CQuery::get_RootLTable(ILTable** pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  CComPtr<IDispatch> holder;
  CSelectedColumns* selected = nullptr;
  HRESULT hr = GetCachedClass(m_schema, IdOf(*this) + u"/selected", holder, &selected);
  if (FAILED(hr)) return hr;
  hr = selected->CheckNode();
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMElement> firstElement;
  // Looking for an element first keeps an empty selection apart from a failing get_Item, whose
  // error is passed on.
  hr = lr::xml::FindChildElement(selected->m_node, u"selcolumn", u"", u"", &firstElement);
  if (FAILED(hr)) return hr;
  if (!firstElement) return S_OK;  // nothing selected
  CComPtr<ILColumn> first;
  hr = selected->get_Item(CComVariant(1), &first);
  if (FAILED(hr)) return hr;
  return first->get_RootLTable(pVal);
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::Blank() {
  LR_TRY
  if (m_schema == nullptr) return E_FAIL;
  CComPtr<IXMLDOMDocument2> blank;
  HRESULT hr = m_schema->CreateBlankQuery(&blank);
  if (FAILED(hr)) return hr;
  // Going through load gives the blank query the same validation, rebinding and events as one read
  // from outside.
  return load(CComVariant(static_cast<IDispatch*>(blank.p)));
  LR_CATCH_RETURN
}

STDMETHODIMP CQuery::get_Valid(VARIANT_BOOL* pVal) {
  LR_TRY
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  CComPtr<ISelectedColumns> selected;
  HRESULT hr = get_Selected(&selected);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = selected->get_Count(&count);
  if (FAILED(hr)) return hr;
  // A query with no selected column is not valid, whatever its condition says; this is an answer,
  // not an error.
  if (count == 0) return S_OK;
  CComPtr<IFunction> condition;
  hr = get_RootCondition(&condition);
  if (FAILED(hr)) return hr;
  return condition->get_Valid(pVal);
  LR_CATCH_RETURN
}


// Updates the numbers after one column's sorting changed. oldOrder is its former place, below 1 if
// it had none; sortedBefore is the number of sorted columns before the change.
HRESULT CQuery::SortStateChanged(IXMLDOMElement* element, LONG oldOrder, LONG sortedBefore, bool nowSorted) {
  LR_TRY
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr) return E_FAIL;
  // A new direction keeps the place; the last place leaving leaves no gap.
  if (oldOrder >= 1 && (nowSorted || oldOrder == sortedBefore)) return S_OK;
  if (oldOrder < 1 && !nowSorted) return S_OK;
  if (oldOrder < 1 && element != nullptr) {
    // A newly sorted column goes last, after the places 1 to sortedBefore
    // that the others hold.
    std::u16string own;
    // Only a column without a number is put last. One that brings its own sortOrder falls through,
    // and that number decides where the renumbering places it.
    if (FAILED(ReadAttr(element, u"sortOrder", &own))) {
      const std::u16string next = Decimal(sortedBefore + 1);
      hr = SetAttributeText(element, u"sortOrder", next.c_str());
      if (FAILED(hr)) return hr;
      FireColumnChanged(m_schema, element);
      return S_OK;
    }
  }
  return NormalizeSortOrdersOf(m_schema, m_node, true);
  LR_CATCH_RETURN
}

// With fire false the numbers are still written but no sink is told.
HRESULT CQuery::NormalizeSortOrders(bool fire) {
  LR_TRY
  HRESULT hr = CheckNode();
  if (FAILED(hr)) return hr;
  if (m_schema == nullptr) return E_FAIL;
  return NormalizeSortOrdersOf(m_schema, m_node, fire);
  LR_CATCH_RETURN
}
