// The registration scripts of the Schema control's two property pages.
#include "com/module.h"
#include "com/registry.h"
#include "design/SchemaProp.h"
#include "model/CoreModule.h"

namespace {

// The keys of one page class: its two ProgIDs and its CLSID entry with the
// empty Programmable key.
lr::RegScript PageScript(const char16_t* clsid, const std::u16string& progId, const std::u16string& description) {
  using lr::RegFlag;
  using lr::RegScriptKey;
  // Registering Lr.SchemaProp thus yields Lr.SchemaProp.1 as the versioned ProgID; CurVer under
  // the plain ProgID and ProgID under the CLSID entry both hold this text.
  const std::u16string versioned = progId + u".1";
  // NoRemove keeps the CLSID root, shared by every registered class, when the page is
  // unregistered. ForceRemove sits on the page's own entry below it, so that a new registration
  // replaces what an earlier one left there.
  return {
      RegScriptKey(RegFlag::None, versioned, description, {}, {RegScriptKey(RegFlag::None, u"CLSID", clsid)}),
      RegScriptKey(RegFlag::None, progId, description, {},
                   {RegScriptKey(RegFlag::None, u"CLSID", clsid), RegScriptKey(RegFlag::None, u"CurVer", versioned)}),
      RegScriptKey(RegFlag::NoRemove, u"CLSID", std::nullopt, {},
                   {RegScriptKey(RegFlag::ForceRemove, clsid, description, {},
                                 {RegScriptKey(RegFlag::ForceRemove, u"ProgID", versioned),
                                  RegScriptKey(RegFlag::ForceRemove, u"VersionIndependentProgID", progId),
                                  RegScriptKey(RegFlag::ForceRemove, u"Programmable"),
                                  RegScriptKey(RegFlag::ForceRemove, u"InprocServer32", std::u16string(u"%MODULE%"),
                                               {{u"ThreadingModel", u"Apartment"}})})}),
  };
}

}  // namespace

HRESULT CSchemaProp::UpdateRegistry(BOOL bRegister) {
  // Built on the first call and kept, so registering and unregistering work from the same keys.
  static const lr::RegScript script =
      PageScript(u"{FB0FF9D2-D881-41AF-A3A3-9F742001CC86}", u"Lr.SchemaProp", u"SchemaProp Class");
  return _Module.UpdateRegistryFromScript(script, bRegister);
}

HRESULT CSchemaProp2::UpdateRegistry(BOOL bRegister) {
  // The CLSID text must equal the class id under which the library's object map lists this class;
  // otherwise the registry leads clients to an id that the map does not hold.
  static const lr::RegScript script =
      PageScript(u"{4F74B12B-D9E2-4750-9B32-99EF9E3D5A6C}", u"Lr.SchemaProp2", u"SchemaProp2 Class");
  return _Module.UpdateRegistryFromScript(script, bRegister);
}
