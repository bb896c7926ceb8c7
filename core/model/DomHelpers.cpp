/*
 * Wraps DOM, resource and automation calls so that their failures reach the caller as HRESULTs.
 * The attribute functions look the node up through FindAttribute, except SetAttributeValue, which
 * leaves finding or creating it to the element. BuildAttributeList formats the pairs that
 * ReadAttributeValues collects. Bodies that may throw mostly run inside Run, and out parameters
 * are reset before it starts, so an early failure leaves a defined result.
 */
#include "model/DomHelpers.h"

#include <cstring>
#include <memory>
#include <string>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/hglobal.h"
#include "com/wrappers.h"
#include "res/res.h"

namespace {

// Runs a helper's body: a COM error ends it with its HRESULT, anything else
// with E_FAIL.
template <class F>
HRESULT Run(F&& body) noexcept {
  // LR_CHECK leaves a body by throwing. Since Run is noexcept, an exception that got past these
  // handlers would end the program.
  try {
    return body();
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  } catch (...) {
    return E_FAIL;
  }
}

// A null pointer becomes empty text, so null and empty names or values are treated alike.
CComBSTR Bstr(LPCOLESTR s) { return CComBSTR(s ? s : u""); }

// The attribute node of that name, or null.
lr::com_ptr<IXMLDOMNode> FindAttribute(IXMLDOMNode* node, const CComBSTR& name,
                                        lr::com_ptr<IXMLDOMNamedNodeMap>* mapOut = nullptr) {
  lr::com_ptr<IXMLDOMNode> n(node);
  lr::com_ptr<IXMLDOMNamedNodeMap> map;
  LR_CHECK(n->get_attributes(&map));
  lr::com_ptr<IXMLDOMNode> attr;
  LR_CHECK(map->getNamedItem(name, &attr));
  // Handing the map back lets SetAttributeText add a new attribute without asking the node for its
  // attributes again.
  if (mapOut) *mapOut = map;
  return attr;
}

void AppendAttributeText(std::u16string& out, std::u16string_view value) {
  // Tab, LF and CR are written as references because a parser turns the raw characters into blanks
  // in attribute values. For example, a<"b becomes a&lt;&quot;b. Surrogate halves pass through the
  // default case unchanged, so pairs stay whole.
  for (char16_t ch : value) {
    switch (ch) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\t': out += u"&#9;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\r': out += u"&#13;"; break;
      default: out += ch;
    }
  }
}

}  // namespace

HRESULT SetAttributeText(IXMLDOMNode* node, LPCOLESTR name, LPCOLESTR text) {
  return Run([&]() -> HRESULT {
    const CComBSTR bname = Bstr(name);
    lr::com_ptr<IXMLDOMNamedNodeMap> map;
    lr::com_ptr<IXMLDOMNode> attr = FindAttribute(node, bname, std::addressof(map));
    if (!attr) {
      lr::com_ptr<IXMLDOMNode> n(node);
      lr::com_ptr<IXMLDOMDocument> doc;
      LR_CHECK(n->get_ownerDocument(&doc));
      lr::com_ptr<IXMLDOMAttribute> created;
      LR_CHECK(doc->createAttribute(bname, &created));
      lr::com_ptr<IXMLDOMNode> added;
      LR_CHECK(map->setNamedItem(created, &added));
      // From here the new and the existing attribute share one path, and the text is written once,
      // to the node that is in the map.
      attr = added;
    }
    LR_CHECK(attr->put_text(Bstr(text)));
    return S_OK;
  });
}

HRESULT GetAttributeText(IXMLDOMNode* node, LPCOLESTR name, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return Run([&]() -> HRESULT {
    lr::com_ptr<IXMLDOMNode> attr = FindAttribute(node, Bstr(name));
    if (!attr) {
      *text = SysAllocString(u"");
      // The caller has a string to free despite this failure; a failed DOM call leaves null
      // instead.
      return E_FAIL;
    }
    CComBSTR value;
    LR_CHECK(attr->get_text(&value));
    if (!value) value = u"";
    *text = value.Detach();
    return S_OK;
  });
}

HRESULT SetAttributeValue(IXMLDOMElement* element, LPCOLESTR name, const VARIANT& value) {
  return Run([&]() -> HRESULT {
    CComVariant copy;
    // Follows a VT_BYREF value to its target, so that the VT_BOOL test below also catches a
    // boolean passed by reference.
    LR_CHECK(VariantCopyInd(&copy, &value));
    if (copy.vt == VT_BOOL) {
      // VARIANT_TRUE is -1, so the number is set explicitly to 1 to keep -1 out of the document.
      const bool on = copy.boolVal == VARIANT_TRUE;
      copy.Clear();
      copy.vt = VT_I4;
      copy.lVal = on ? 1 : 0;
    }
    lr::com_ptr<IXMLDOMElement> e(element);
    LR_CHECK(e->setAttribute(Bstr(name), copy));
    return S_OK;
  });
}

HRESULT GetAttributeAs(IXMLDOMNode* node, LPCOLESTR name, VARIANT* result, VARTYPE vt) {
  if (!result) return E_POINTER;
  VariantInit(result);
  return Run([&]() -> HRESULT {
    lr::com_ptr<IXMLDOMNode> attr = FindAttribute(node, Bstr(name));
    if (!attr) return E_FAIL;
    CComBSTR text;
    LR_CHECK(attr->get_text(&text));
    // The result serves as the source of the conversion and owns the text until VariantClear. With
    // VT_I4, "42" ends as the number 42, while "abc" fails to convert and leaves VT_EMPTY.
    result->vt = VT_BSTR;
    result->bstrVal = text.Detach();
    if (!result->bstrVal) result->bstrVal = SysAllocString(u"");
    CComVariant converted;
    HRESULT hr = VariantChangeType(&converted, result, 0, vt);
    VariantClear(result);
    if (SUCCEEDED(hr)) converted.Detach(result);
    return hr;
  });
}

HRESULT LoadXmlElement(LPCOLESTR xml, LPCOLESTR progId, IXMLDOMElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  return Run([&]() -> HRESULT {
    lr::com_ptr<IXMLDOMDocument2> doc(progId ? progId : u"");
    LR_CHECK(doc->put_async(VARIANT_FALSE));
    // The setting belongs to the document, so later selections from the returned element use XPath
    // too.
    LR_CHECK(doc->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath")));
    VARIANT_BOOL ok = VARIANT_FALSE;
    LR_CHECK(doc->loadXML(Bstr(xml), &ok));
    // A parse error is reported through this flag and can come with a success code that LR_CHECK
    // lets pass.
    if (ok != VARIANT_TRUE) return E_FAIL;
    lr::com_ptr<IXMLDOMElement> root;
    LR_CHECK(doc->get_documentElement(&root));
    if (!root) return E_FAIL;
    *element = root.Detach();
    return S_OK;
  });
}

HRESULT LoadResourceStream(HMODULE module, LPCOLESTR type, LPCOLESTR name, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  return Run([&]() -> HRESULT {
    // The API takes the name before the type, the reverse of this function's parameters.
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return E_FAIL;
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return E_FAIL;
    const void* bytes = LockResource(loaded);
    // A null pointer is accepted only for an empty resource, where nothing is copied.
    if (!bytes && size != 0) return E_FAIL;
    // A copy, so that the stream outlives the module.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return E_FAIL;
    if (size != 0) {
      void* dst = GlobalLock(block);
      if (!dst) {
        GlobalFree(block);
        return E_FAIL;
      }
      std::memcpy(dst, bytes, size);
      GlobalUnlock(block);
    }
    IStream* s = nullptr;
    // TRUE makes the stream the owner of the block once the call succeeds. Until then the block
    // belongs to this function, which is why the failure paths free it.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &s)) || !s) {
      GlobalFree(block);
      return E_FAIL;
    }
    *stream = s;
    return S_OK;
  });
}

std::vector<AttributeValue> ReadAttributeValues(IDispatch* object, const AttributeListRow* rows) {
  std::vector<AttributeValue> out;
  if (!object || !rows) return out;
  for (const AttributeListRow* row = rows; row->property; ++row) {
    LPCOLESTR attribute = row->attribute ? row->attribute : row->property;
    LPOLESTR names[] = {const_cast<LPOLESTR>(row->property)};
    DISPID id = DISPID_UNKNOWN;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CComVariant value;
    // A failure in either call affects this row only; the remaining properties are still read.
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) ||
        FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                              nullptr))) {
      out.emplace_back(attribute, std::u16string());  // unreadable: empty
      continue;
    }
    CComVariant asText;
    // VT_NULL has no string form and drops the row, whereas VT_EMPTY converts to empty text and
    // keeps its entry.
    if (FAILED(VariantChangeType(&asText, &value, 0, VT_BSTR))) continue;  // null: no attribute
    out.emplace_back(attribute, asText.bstrVal ? std::u16string(asText.bstrVal, SysStringLen(asText.bstrVal))
                                               : std::u16string());
  }
  return out;
}

HRESULT BuildAttributeList(IDispatch* object, BSTR* text, const AttributeListRow* rows) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (!object || !rows) return E_FAIL;
  return Run([&]() -> HRESULT {
    std::u16string out;
    // A value a<b for attribute name adds name="a&lt;b" and a blank, so the result ends in a
    // blank. With no entries the result is an empty string, not null.
    for (const auto& [attribute, value] : ReadAttributeValues(object, rows)) {
      out += attribute;
      out += u"=\"";
      AppendAttributeText(out, value);
      out += u"\" ";
    }
    *text = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
    return *text ? S_OK : E_FAIL;
  });
}

bool HasNonXmlCharacter(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) return true;
    if (c == 0xFFFE || c == 0xFFFF) return true;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The end is tested first, so the next unit is read only when there is one.
      if (i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return true;
      // Skips the low half of a valid pair: for D83D DE00 the loop would otherwise meet DE00 alone
      // and report it as a lone surrogate.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}
