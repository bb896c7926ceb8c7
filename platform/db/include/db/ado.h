// The data-access layer: the connection ("ADODB.Connection") and the
// catalogue ("ADOX.Catalog") classes, built into liblrdb.so and created
// through the runtime by ProgID or CLSID. Their interfaces come from
// adodb.idl (adodb_i.h). SQLite files are read natively
// ("Provider=SQLite;Data Source=<file>"); every other connection string
// goes to the ODBC driver manager.
#pragma once

#include <string>
#include <string_view>

#include "adodb_i.h"
#include "com/types.h"

// Connection states (State).
inline constexpr LONG adStateClosed = 0;
inline constexpr LONG adStateOpen = 1;

// Key types (IAdoxKey::Type).
inline constexpr LONG adKeyPrimary = 1;
inline constexpr LONG adKeyForeign = 2;
inline constexpr LONG adKeyUnique = 3;

// Referential rules (UpdateRule, DeleteRule).
inline constexpr LONG adRINone = 0;
inline constexpr LONG adRICascade = 1;
inline constexpr LONG adRISetNull = 2;
inline constexpr LONG adRISetDefault = 3;

// Column attribute bits (IAdoxColumn::Attributes).
inline constexpr LONG adColFixed = 1;
inline constexpr LONG adColNullable = 2;

// Errors of the layer; each comes with error information whose
// description holds the reason (the driver's own message where there is
// one).
inline constexpr HRESULT adErrItemNotFound = LR_HR(0x800A0CC1);
inline constexpr HRESULT adErrObjectClosed = LR_HR(0x800A0E78);
inline constexpr HRESULT adErrObjectOpen = LR_HR(0x800A0E79);
inline constexpr HRESULT adErrProviderFailed = LR_HR(0x80004005);
inline constexpr HRESULT adErrInvalidConnection = LR_HR(0x800A0E7D);

namespace lr::db {

// The connection string without its secrets: every entry whose key is a
// password (PWD, Password and their spellings in any case and spacing,
// also "Jet OLEDB:Database Password" and the like) is dropped, also inside
// a quoted or braced value that is itself a connection string. The other
// entries keep their text and order.
std::u16string RemoveConnectionSecrets(std::u16string_view connectionString);

}  // namespace lr::db
