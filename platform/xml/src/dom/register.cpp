// Interface and class identifiers, the class factories, and the
// registration of the two classes when the library is loaded.
#include <libxml/parser.h>

#include "com/create.h"
#include "dom/internal.h"

// A const at namespace scope is local to its file unless an earlier declaration makes it extern,
// so these definitions depend on the declarations in the included headers to be visible elsewhere.
const IID IID_IXMLDOMNode =
    MakeGuid(0xC3330C8F, 0x3B32, 0x49C1, 0x89, 0x00, 0x93, 0xF6, 0x4E, 0x47, 0x6C, 0x34);
const IID IID_IXMLDOMNodeList =
    MakeGuid(0xAF3D6B31, 0x8EF3, 0x4AA4, 0xBF, 0x23, 0x12, 0x36, 0x5F, 0xE5, 0x85, 0x3B);
const IID IID_IXMLDOMNamedNodeMap =
    MakeGuid(0x4B3F63A4, 0x242C, 0x4B63, 0x99, 0x6F, 0x26, 0x0E, 0x76, 0x8E, 0x6C, 0x85);
const IID IID_IXMLDOMDocument =
    MakeGuid(0xBCA669D7, 0x7810, 0x44BB, 0xBB, 0x26, 0xCF, 0xC7, 0xBD, 0x66, 0xAC, 0x6D);
const IID IID_IXMLDOMDocument2 =
    MakeGuid(0x3819A4E1, 0x9AA9, 0x4A59, 0xB7, 0x82, 0x48, 0x2F, 0x35, 0x5B, 0x8C, 0x39);
const IID IID_IXMLDOMElement =
    MakeGuid(0xB6FA36F3, 0x8FE9, 0x4B2D, 0x85, 0xA3, 0xA1, 0x40, 0xF3, 0x06, 0xB9, 0xD2);
const IID IID_IXMLDOMAttribute =
    MakeGuid(0xBBD5EC00, 0x6363, 0x4E91, 0x87, 0xC1, 0x5F, 0x8C, 0xCB, 0xCC, 0xEC, 0x0A);
const IID IID_IXMLDOMCharacterData =
    MakeGuid(0x9FCE64E7, 0x0F98, 0x4AF6, 0xA3, 0xE1, 0x8F, 0x21, 0x53, 0x14, 0x79, 0xD3);
const IID IID_IXMLDOMText =
    MakeGuid(0xA6C124F2, 0x4C83, 0x43B9, 0x8B, 0xAA, 0xC6, 0x59, 0xF8, 0xC2, 0x85, 0x84);
const IID IID_IXMLDOMComment =
    MakeGuid(0x3230C8F1, 0xA40B, 0x4900, 0xAF, 0x38, 0x5B, 0x07, 0x2D, 0x3E, 0x5B, 0x9B);
const IID IID_IXMLDOMCDATASection =
    MakeGuid(0xA75E8ED6, 0xA385, 0x4E13, 0xA8, 0x5F, 0x52, 0x9E, 0x57, 0xF6, 0x3B, 0x89);
const IID IID_IXMLDOMProcessingInstruction =
    MakeGuid(0x0819ABBE, 0x5EAD, 0x40E6, 0xB9, 0xFD, 0xB4, 0xFE, 0x09, 0x83, 0xDC, 0x62);
const IID IID_IXMLDOMDocumentFragment =
    MakeGuid(0xA9FE9355, 0x60B8, 0x49D9, 0x8B, 0xB4, 0x84, 0xCE, 0x2B, 0x18, 0x96, 0x24);
const IID IID_IXMLDOMParseError =
    MakeGuid(0x268EBE26, 0xA899, 0x4255, 0x84, 0x6C, 0x46, 0x96, 0xE3, 0x5F, 0xC9, 0x27);
// IID_LrSchemaCollection in schemas.cpp differs from this id in the last byte alone (0xA2 there,
// 0xA1 here). They must stay distinct, because a query for that other id hands out a pointer
// without a reference.
const IID IID_IXMLDOMSchemaCollection =
    MakeGuid(0x153E13A3, 0x213E, 0x4551, 0x82, 0xDB, 0xD5, 0x7E, 0x71, 0x6D, 0x8A, 0xA1);

const CLSID CLSID_DOMDocument30 =
    MakeGuid(0x34E42438, 0x0793, 0x467B, 0x99, 0x69, 0x19, 0xDC, 0x73, 0xAE, 0x17, 0x78);
const CLSID CLSID_XMLSchemaCache30 =
    MakeGuid(0x1AB146FA, 0xA9EF, 0x4C4E, 0xA4, 0xC9, 0xC5, 0xD0, 0x77, 0xB7, 0x34, 0x4F);

namespace lr::xml::dom {
namespace {

using CreateFn = HRESULT (*)(REFIID, void**);

// A factory that lives as long as the library: its references are not counted.
class Factory final : public IClassFactory {
 public:
  constexpr explicit Factory(CreateFn create) : create_(create) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // Fixed answers, as nothing is counted: Release does not report 0, and no call here destroys the
  // object.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The created objects cannot be part of an outer object, so a non-null outer is refused before
  // anything is made. Otherwise the riid goes on to the create function, which decides whether it
  // is supported.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(riid, ppv);
  }
  // Succeeds without keeping a lock count, since the factories are static objects.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  // The one thing in which the two factories differ.
  CreateFn create_;
};

Factory g_documentFactory(&DocObj::Create);
Factory g_schemaCacheFactory(&CreateSchemaCollection);

struct Registration {
  // The libxml2 parser and the XSLT settings are set up before the classes are registered, so no
  // object can be created through these factories ahead of them.
  Registration() {
    xmlInitParser();
    InitTransforms();
    lr::RegisterBuiltinClass(CLSID_DOMDocument30, u"MSXML2.DOMDocument.3.0", &g_documentFactory);
    lr::RegisterBuiltinClass(CLSID_XMLSchemaCache30, u"MSXML2.XMLSchemaCache.3.0",
                             &g_schemaCacheFactory);
  }
  // Revokes in the reverse order of registration, while the factory objects still exist.
  ~Registration() {
    lr::RevokeBuiltinClass(CLSID_XMLSchemaCache30);
    lr::RevokeBuiltinClass(CLSID_DOMDocument30);
  }
};
// Must stay below the class ids and the factories: objects of one file are initialised in the
// order of their definitions and destroyed in reverse. The constructor thus finds them ready, and
// the destructor runs before the factories go.
Registration g_registration;

}  // namespace
}  // namespace lr::xml::dom
