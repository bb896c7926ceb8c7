/*
 * Turns a control's registration record into one tree of registry keys and hands it to the module
 * object, which applies or takes back the tree according to bRegister. Both directions use the
 * same tree, so a key added to it takes part in unregistering too, as its flag allows.
 */
#include "lib/Registration.h"

#include <string>

#include "com/module.h"
#include "com/registry.h"
#include "com/strconv.h"

namespace {

constexpr char16_t kLibid[] = u"{54D681D8-9F8A-4CA6-975E-9166AC1DC5E6}";

lr::RegScript ControlScript(const ControlRegistration& reg) {
  using lr::RegFlag;
  using lr::RegScriptKey;
  std::u16string desc(reg.description);
  std::u16string progId(reg.progId);
  // Lr.DBTree gives Lr.DBTree.1; CurVer under the plain ProgID points to this one.
  std::u16string versioned = progId + u".1";
  std::u16string clsid(reg.clsid);
  // Bitmap number 101 gives "%MODULE%, 101".
  std::u16string bitmap = u"%MODULE%, " + lr::Utf8ToUtf16Lossy(std::to_string(reg.toolboxBitmap));
  // NoRemove on CLSID keeps that key, which all COM classes share, when a control is unregistered;
  // ForceRemove on the class key below it takes the control's own subtree. The literal 131473 must
  // stay equal to kControlMiscStatus, which the script does not read.
  return {
      RegScriptKey(RegFlag::None, versioned, desc, {}, {RegScriptKey(RegFlag::None, u"CLSID", clsid)}),
      RegScriptKey(RegFlag::None, progId, desc, {},
                   {RegScriptKey(RegFlag::None, u"CLSID", clsid), RegScriptKey(RegFlag::None, u"CurVer", versioned)}),
      RegScriptKey(
          RegFlag::NoRemove, u"CLSID", std::nullopt, {},
          {RegScriptKey(RegFlag::ForceRemove, clsid, desc, {},
                        {RegScriptKey(RegFlag::None, u"ProgID", versioned),
                         RegScriptKey(RegFlag::None, u"VersionIndependentProgID", progId),
                         RegScriptKey(RegFlag::ForceRemove, u"Programmable"),
                         RegScriptKey(RegFlag::ForceRemove, u"Control"),
                         RegScriptKey(RegFlag::ForceRemove, u"Insertable"),
                         RegScriptKey(RegFlag::None, u"InprocServer32", std::u16string(u"%MODULE%"),
                                      {{u"ThreadingModel", u"Apartment"}}),
                         RegScriptKey(RegFlag::ForceRemove, u"ToolboxBitmap32", bitmap),
                         RegScriptKey(RegFlag::None, u"MiscStatus", std::u16string(u"0"), {},
                                      {RegScriptKey(RegFlag::None, u"1", std::u16string(u"131473"))}),
                         RegScriptKey(RegFlag::None, u"TypeLib", std::u16string(kLibid)),
                         RegScriptKey(RegFlag::None, u"Version", std::u16string(u"1.0"))})}),
  };
}

}  // namespace

HRESULT UpdateControlRegistry(const ControlRegistration& reg, BOOL bRegister) {
  return _pAtlModule->UpdateRegistryFromScript(ControlScript(reg), bRegister);
}
