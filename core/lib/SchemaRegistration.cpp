// The registration script of the Schema control.
#include "com/module.h"
#include "com/registry.h"
#include "model/CoreModule.h"
#include "model/Schema.h"

namespace {

// Used under both ProgIDs and as the name of the class key, so the three places cannot drift
// apart.
constexpr char16_t kClsid[] = u"{5A3D8E94-8486-4A89-9467-3D34F552DA0C}";
constexpr char16_t kLibid[] = u"{3114975E-5541-4A9B-9880-A4B5B27ABC27}";
constexpr char16_t kDescription[] = u"Corvane SQL Lorimer schema class";

// The keys refer to each other: each ProgID leads to the class identifier, the version-independent
// one names the current version through CurVer, and the class key points back to both. A new
// version number has to change in all of these places.
const lr::RegScript& SchemaScript() {
  using lr::RegFlag;
  using lr::RegScriptKey;
  // Built on the first call and kept, so the returned reference stays valid. The CLSID key is
  // shared with other classes and is marked NoRemove; the class's own key below it is marked
  // ForceRemove.
  static const lr::RegScript script = {
      RegScriptKey(RegFlag::None, u"Lr.Schema.1", std::u16string(kDescription), {},
                   {RegScriptKey(RegFlag::None, u"CLSID", std::u16string(kClsid))}),
      RegScriptKey(RegFlag::None, u"Lr.Schema", std::u16string(kDescription), {},
                   {RegScriptKey(RegFlag::None, u"CLSID", std::u16string(kClsid)),
                    RegScriptKey(RegFlag::None, u"CurVer", std::u16string(u"Lr.Schema.1"))}),
      RegScriptKey(
          RegFlag::NoRemove, u"CLSID", std::nullopt, {},
          {RegScriptKey(
              RegFlag::ForceRemove, kClsid, std::u16string(u"Corvane SQL Lorimer schema class 1.0"), {},
              {RegScriptKey(RegFlag::ForceRemove, u"ProgID", std::u16string(u"Lr.Schema.1")),
               RegScriptKey(RegFlag::ForceRemove, u"VersionIndependentProgID", std::u16string(u"Lr.Schema")),
               RegScriptKey(RegFlag::ForceRemove, u"InprocServer32", std::u16string(u"%MODULE%"),
                            {{u"ThreadingModel", u"Apartment"}}),
               RegScriptKey(RegFlag::ForceRemove, u"TypeLib", std::u16string(kLibid)),
               RegScriptKey(RegFlag::None, u"MiscStatus", std::u16string(u"0"), {},
                            {RegScriptKey(RegFlag::None, u"1", std::u16string(u"132497"))}),
               RegScriptKey(RegFlag::ForceRemove, u"Control"),
               RegScriptKey(RegFlag::ForceRemove, u"Insertable"),
               RegScriptKey(RegFlag::ForceRemove, u"Programmable"),
               RegScriptKey(RegFlag::ForceRemove, u"ToolboxBitmap32", std::u16string(u"%MODULE%, 100")),
               RegScriptKey(RegFlag::ForceRemove, u"Version", std::u16string(u"1.0"))})}),
  };
  return script;
}

}  // namespace

// One script serves both directions, with bRegister choosing, so a key added above needs no
// separate removal entry.
HRESULT CSchema::UpdateRegistry(BOOL bRegister) {
  return _Module.UpdateRegistryFromScript(SchemaScript(), bRegister);
}
