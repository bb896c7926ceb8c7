// The registry store: the keys under HKEY_CLASSES_ROOT that registration
// writes and object creation reads (CLSID, ProgID and TypeLib keys).
//
// The store is one file, named by the LR_REGISTRY environment variable, else
// $XDG_CONFIG_HOME/lr/registry (default ~/.config/lr/registry). Every change
// is written at once to a temporary file beside it that then replaces the
// store, so a reader never sees half a store; changes are made under an
// exclusive lock on "<store>.lock", so that processes changing the store at
// the same time lose nothing of each other's. The file is read again
// whenever it changed since the last read (another process, or LR_REGISTRY
// now naming another file).
//
// A key has named string values (the empty name is the key's default
// value) and subkeys. Key and value names match without regard to ASCII
// case, as the platform's registry does; a key keeps the spelling it was
// created with. Key paths are backslash-separated names below
// HKEY_CLASSES_ROOT, e.g. u"CLSID\\{...}\\InprocServer32"; the empty path is
// the root itself.
//
// Errors: REGDB_E_KEYMISSING (no such key or value), REGDB_E_READREGDB (the
// store cannot be read or is not a store; it is then never overwritten),
// REGDB_E_WRITEREGDB (the new store could not be written; nothing changed),
// E_INVALIDARG (an empty path segment, a control character or a lone
// surrogate in a key name).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/types.h"

namespace lr {

// ---------------------------------------------------------------------------
// Registration scripts: the keys a class writes when it registers, as data.
// ---------------------------------------------------------------------------
enum class RegFlag {
  None,         // created on registration; on removal its listed values go,
                // then the key itself when nothing is left in it
  ForceRemove,  // replaced as a whole on registration, removed as a whole
  NoRemove,     // created when missing, never removed (its subkeys may be)
};

struct RegScriptValue {
  std::u16string name;
  std::u16string data;
};

// {flag, name, default value, named values, subkeys}; the trailing parts
// may be left out.
struct RegScriptKey {
  RegScriptKey(RegFlag flag_, std::u16string name_, std::optional<std::u16string> value_ = std::nullopt,
               std::vector<RegScriptValue> values_ = {}, std::vector<RegScriptKey> subkeys_ = {})
      : flag(flag_),
        name(std::move(name_)),
        value(std::move(value_)),
        values(std::move(values_)),
        subkeys(std::move(subkeys_)) {}

  RegFlag flag;
  std::u16string name;
  std::optional<std::u16string> value;  // the default value, when the key has one
  std::vector<RegScriptValue> values;   // named values
  std::vector<RegScriptKey> subkeys;
};

// The keys a script writes directly below HKEY_CLASSES_ROOT.
using RegScript = std::vector<RegScriptKey>;

// Text replacements of a script: every "%NAME%" in a key name, value name
// or value is replaced by the text given for NAME; "%%" stands for one "%";
// a %NAME% without a replacement stays as it is.
using RegReplacements = std::vector<std::pair<std::u16string, std::u16string>>;

// The script with every replacement made.
RegScript ExpandRegScript(const RegScript& script, const RegReplacements& replacements);

namespace registry {

// Path of the store file as it is chosen now (UTF-8).
std::string StorePath();

bool KeyExists(std::u16string_view key);
// Creates the key and the keys above it that are missing.
HRESULT CreateKey(std::u16string_view key);
// name empty: the default value.
HRESULT GetValue(std::u16string_view key, std::u16string_view name, std::u16string* data);
// Creates the key when it is missing.
HRESULT SetValue(std::u16string_view key, std::u16string_view name, std::u16string_view data);
HRESULT DeleteValue(std::u16string_view key, std::u16string_view name);
// Removes the key with everything below it. The root cannot be removed.
HRESULT DeleteKey(std::u16string_view key);
// The names of the subkeys / the values (default value under the empty
// name), in case-insensitive name order.
HRESULT EnumKeys(std::u16string_view key, std::vector<std::u16string>* names);
HRESULT EnumValues(std::u16string_view key,
                   std::vector<std::pair<std::u16string, std::u16string>>* values);

// Applies a script (after the replacements) in one write of the store:
// creates its keys and sets their values; a ForceRemove key is removed
// first, so that it holds only what the script gives it.
HRESULT ApplyScript(const RegScript& script, const RegReplacements& replacements = {});
// Takes back what ApplyScript wrote, in one write: ForceRemove keys go with
// everything below them; other keys lose the values the script lists and
// go when they are left empty; NoRemove keys stay.
HRESULT RemoveScript(const RegScript& script, const RegReplacements& replacements = {});

}  // namespace registry
}  // namespace lr
