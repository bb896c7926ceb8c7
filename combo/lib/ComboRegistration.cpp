// The registration script of the composite control.
#include "com/module.h"
#include "com/registry.h"
#include "ctl/ComboModule.h"
#include "ctl/UICmb.h"

namespace {

// Both ProgIDs point to this class id and the key beneath CLSID is named by it; the three places
// must agree, or a lookup by name ends at a key that is not there.
constexpr char16_t kClsid[] = u"{271048E7-CBE5-4A39-BEB7-3DA19A41E485}";
constexpr char16_t kLibid[] = u"{CD7788CF-C623-4B42-8B25-C6E1CF0206A9}";
constexpr char16_t kDescription[] = u"Corvane SQL Lorimer UICombo Class";

const lr::RegScript& ComboScript() {
  using lr::RegFlag;
  using lr::RegScriptKey;
  // Built on the first call and then kept. The version-independent name leads to the current one
  // through CurVer, so a new version has to change both. CLSID itself carries NoRemove, as other
  // classes have their keys beneath it; only the key named by kClsid belongs to this control.
  static const lr::RegScript script = {
      RegScriptKey(RegFlag::None, u"Lr.UICombo.1", std::u16string(kDescription), {},
                   {RegScriptKey(RegFlag::None, u"CLSID", std::u16string(kClsid))}),
      RegScriptKey(RegFlag::None, u"Lr.UICombo", std::u16string(kDescription), {},
                   {RegScriptKey(RegFlag::None, u"CLSID", std::u16string(kClsid)),
                    RegScriptKey(RegFlag::None, u"CurVer", std::u16string(u"Lr.UICombo.1"))}),
      RegScriptKey(
          RegFlag::NoRemove, u"CLSID", std::nullopt, {},
          {RegScriptKey(
              RegFlag::ForceRemove, kClsid, std::u16string(kDescription), {},
              {RegScriptKey(RegFlag::None, u"ProgID", std::u16string(u"Lr.UICombo.1")),
               RegScriptKey(RegFlag::None, u"VersionIndependentProgID", std::u16string(u"Lr.UICombo")),
               RegScriptKey(RegFlag::ForceRemove, u"Programmable"),
               RegScriptKey(RegFlag::None, u"InprocServer32", std::u16string(u"%MODULE%"),
                            {{u"ThreadingModel", u"Apartment"}}),
               RegScriptKey(RegFlag::ForceRemove, u"Control"),
               RegScriptKey(RegFlag::ForceRemove, u"Insertable"),
               RegScriptKey(RegFlag::ForceRemove, u"ToolboxBitmap32", std::u16string(u"%MODULE%, 101")),
               RegScriptKey(RegFlag::None, u"MiscStatus", std::u16string(u"0"), {},
                            {RegScriptKey(RegFlag::None, u"1", std::u16string(u"131473"))}),
               RegScriptKey(RegFlag::None, u"TypeLib", std::u16string(kLibid)),
               RegScriptKey(RegFlag::None, u"Version", std::u16string(u"1.0"))})}),
  };
  return script;
}

}  // namespace

// One script serves both directions, with bRegister choosing between them, so a key added to
// ComboScript takes part in registering and unregistering alike.
HRESULT CUICmb::UpdateRegistry(BOOL bRegister) {
  return _Module.UpdateRegistryFromScript(ComboScript(), bRegister);
}
