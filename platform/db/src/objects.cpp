// The COM classes of the layer: the connection, the catalogue and its
// collections, registered as built-in classes when the library is loaded.
#include <atomic>
#include <memory>
#include <vector>

#include "catalog.h"
#include "com/create.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/varconv.h"
#include "com/wrappers.h"
#include "db/ado.h"

namespace lr::db {
namespace {

// Implements connection and catalogue objects over a back end, and shows tables, columns and keys
// as thin views of plain data in one shared state. Opening a connection chooses the back end; a
// catalogue given that connection reads the table list on first request, and a table's columns and
// keys when either is asked for. Child objects hold the shared state and a raw pointer into it, so
// they can outlive the catalogue object. Through the private interface id below, a catalogue
// recognises a connection of this very class.
const IID IID_ILrDbConnectionSelf =
    MakeGuid(0x6C1F3A52, 0x08D4, 0x4B7E, 0x9E, 0x2A, 0x51, 0xC0, 0xD7, 0xA4, 0xB9, 0x7F);

constexpr char16_t kConnectionSource[] = u"ADODB.Connection";
constexpr char16_t kCatalogSource[] = u"ADOX.Catalog";

// The length is passed on, so zero characters inside the text survive. The caller owns the string.
HRESULT OutText(const std::u16string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutLong(LONG v, LONG* out) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}

std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// Reference counting and QueryInterface for an object with one dual
// interface.
template <class Itf>
class DispObject : public IDispatchImpl<Itf> {
 public:
  // A successful call adds a reference that the caller must release; on failure the output pointer
  // is null.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(Itf)) {
      *ppv = static_cast<Itf*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object, and refs_ with it, is gone after the
    // delete.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~DispObject() = default;

 private:
  // Starts at one: whoever creates the object owns that first reference and must not add another
  // for itself.
  std::atomic<ULONG> refs_{1};
};

// Hands out a new object of class T as interface I (the caller's
// reference).
template <class T, class I, class... Args>
HRESULT Make(I** out, Args&&... args) {
  // The output is cleared first, so it is null if the allocation fails. The new object's initial
  // reference passes to the caller without a further AddRef.
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    *out = new T(std::forward<Args>(args)...);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The position an Item argument names: a number, or a name looked up
// exactly; -1 when there is none.
template <class List, class NameOf>
long FindItem(const VARIANT& index, const List& list, NameOf nameOf) {
  CComVariant v;
  // A string is always taken as a name, even when it holds digits: "0" looks for an item called 0,
  // not for the first one. Where several items share a name, the first in list order is found and
  // the others can be reached by position only.
  if (index.vt == VT_BSTR || index.vt == (VT_BSTR | VT_BYREF)) {
    std::u16string name = Text(index.vt == VT_BSTR ? index.bstrVal : *index.pbstrVal);
    for (size_t i = 0; i < list.size(); ++i)
      if (nameOf(list[i]) == name) return static_cast<long>(i);
    return -1;
  }
  if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(&index), 0, VT_I4))) return -1;
  // Positions start at zero. The sign is tested before the cast, since a negative number would
  // turn into a huge size_t.
  if (v.lVal < 0 || static_cast<size_t>(v.lVal) >= list.size()) return -1;
  return v.lVal;
}

HRESULT NotFound(REFIID iid) {
  return lr::ReportError(kCatalogSource,
                         u"Item cannot be found in the collection corresponding to the requested name or ordinal.",
                         iid, adErrItemNotFound);
}

// ---------------------------------------------------------------------------
// Catalogue objects: each keeps the whole catalogue it came from alive.
// ---------------------------------------------------------------------------
// The tables of one catalogue and the database they came from; a table's
// columns and keys are read when first asked for, while the connection is
// still open.
struct CatalogState {
  // Table objects point at elements of this vector, so it must not grow, shrink or be reordered
  // once they have been handed out.
  CatalogData tables;
  // Held weakly, so catalogue objects a client still keeps do not hold the database open after the
  // connection closes.
  std::weak_ptr<Backend> backend;

  // The table must be an element of tables, because its distance from the start is the index given
  // to the back end. detailsRead is not set here; ReadDetails has to set it, or each request would
  // read again.
  HRESULT Details(TableData* table) {
    if (table->detailsRead) return S_OK;
    // The strong reference taken here keeps the back end alive for the length of the read. Details
    // read earlier were answered above and stay available after the connection has closed.
    std::shared_ptr<Backend> db = backend.lock();
    if (!db)
      return lr::ReportError(kCatalogSource, u"Operation is not allowed when the object is closed.",
                             IID_IAdoxTable, adErrObjectClosed);
    try {
      DbFailure failure;
      if (!db->ReadDetails(&tables, static_cast<size_t>(table - tables.data()), &failure))
        return lr::ReportError(kCatalogSource, failure.message.c_str(), IID_IAdoxTable,
                               FAILED(static_cast<HRESULT>(failure.hr)) ? static_cast<HRESULT>(failure.hr)
                                                                        : adErrProviderFailed);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
};
using Shared = std::shared_ptr<CatalogState>;

// A collection (Count, Item by position or by exact name) over a list of
// the catalogue; Item hands out a new object of class Item for an element.
template <class Itf, class ItemItf, class Item, class Data>
class CList final : public DispObject<Itf> {
 public:
  // The list must lie inside the state that data holds. That shared reference is what keeps the
  // raw pointer valid for the life of the collection.
  CList(Shared data, std::vector<Data>* list) : data_(std::move(data)), list_(list) {}
  STDMETHODIMP get_Count(LONG* p) override { return OutLong(static_cast<LONG>(list_->size()), p); }
  STDMETHODIMP get_Item(VARIANT index, ItemItf** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    long i = FindItem(index, *list_, [](const Data& d) -> const std::u16string& { return d.name; });
    if (i < 0) return NotFound(__uuidof(Itf));
    // The new item gets its own share of the state and the address of the element, not a copy. It
    // therefore stays usable after this collection is released.
    return Make<Item>(p, data_, &(*list_)[i]);
  }

 private:
  Shared data_;
  std::vector<Data>* list_;
};

class CColumn final : public DispObject<IAdoxColumn> {
 public:
  CColumn(Shared data, const ColumnData* c) : data_(std::move(data)), c_(c) {}
  STDMETHODIMP get_Name(BSTR* p) override { return OutText(c_->name, p); }
  STDMETHODIMP get_Type(LONG* p) override { return OutLong(c_->type, p); }
  STDMETHODIMP get_Attributes(LONG* p) override { return OutLong(c_->attributes, p); }
  STDMETHODIMP get_DefinedSize(LONG* p) override { return OutLong(c_->definedSize, p); }
  STDMETHODIMP get_Precision(LONG* p) override { return OutLong(c_->precision, p); }
  STDMETHODIMP get_NumericScale(LONG* p) override { return OutLong(c_->numericScale, p); }
  STDMETHODIMP get_RelatedColumn(BSTR* p) override { return OutText(c_->relatedColumn, p); }

 private:
  Shared data_;
  const ColumnData* c_;
};

using CColumns = CList<IAdoxColumns, IAdoxColumn, CColumn, ColumnData>;

class CKey final : public DispObject<IAdoxKey> {
 public:
  CKey(Shared data, KeyData* k) : data_(std::move(data)), k_(k) {}
  STDMETHODIMP get_Name(BSTR* p) override { return OutText(k_->name, p); }
  STDMETHODIMP get_Type(LONG* p) override { return OutLong(k_->type, p); }
  STDMETHODIMP get_RelatedTable(BSTR* p) override { return OutText(k_->relatedTable, p); }
  STDMETHODIMP get_UpdateRule(LONG* p) override { return OutLong(k_->updateRule, p); }
  STDMETHODIMP get_DeleteRule(LONG* p) override { return OutLong(k_->deleteRule, p); }
  // Needs no call to Details: a key object comes from a table whose keys, with their columns, have
  // been read already.
  STDMETHODIMP get_Columns(IAdoxColumns** p) override { return Make<CColumns>(p, data_, &k_->columns); }
  STDMETHODIMP get_RelatedSchema(BSTR* p) override { return OutText(k_->relatedSchema, p); }

 private:
  Shared data_;
  KeyData* k_;
};

using CKeys = CList<IAdoxKeys, IAdoxKey, CKey, KeyData>;

class CTable final : public DispObject<IAdoxTable> {
 public:
  CTable(Shared data, TableData* t) : data_(std::move(data)), t_(t) {}
  STDMETHODIMP get_Name(BSTR* p) override { return OutText(t_->name, p); }
  STDMETHODIMP get_Type(BSTR* p) override { return OutText(t_->type, p); }
  STDMETHODIMP get_Schema(BSTR* p) override { return OutText(t_->schema, p); }
  // Neither SQLite nor the ODBC catalogue functions know these dates.
  STDMETHODIMP get_DateCreated(VARIANT* p) override { return Null(p); }
  STDMETHODIMP get_DateModified(VARIANT* p) override { return Null(p); }
  STDMETHODIMP get_Columns(IAdoxColumns** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    // Columns and keys share one read, so whichever is asked for first pays for both. On failure
    // the output stays null and the error information set by Details reaches the caller.
    HRESULT hr = data_->Details(t_);
    return FAILED(hr) ? hr : Make<CColumns>(p, data_, &t_->columns);
  }
  STDMETHODIMP get_Keys(IAdoxKeys** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    HRESULT hr = data_->Details(t_);
    return FAILED(hr) ? hr : Make<CKeys>(p, data_, &t_->keys);
  }

 private:
  // VT_NULL tells the client that the value is unknown, as distinct from VT_EMPTY, which is a
  // variant never filled.
  static HRESULT Null(VARIANT* p) {
    if (!p) return E_POINTER;
    VariantInit(p);
    p->vt = VT_NULL;
    return S_OK;
  }
  Shared data_;
  TableData* t_;
};

using CTables = CList<IAdoxTables, IAdoxTable, CTable, TableData>;

// ---------------------------------------------------------------------------
// The dynamic properties of a connection: a copy taken when they are asked
// for, so the collection outlives the connection's state.
// ---------------------------------------------------------------------------
struct PropertyData {
  std::u16string name;
  std::u16string value;
};
using PropertyList = std::shared_ptr<const std::vector<PropertyData>>;

class CProperty final : public DispObject<IAdoProperty> {
 public:
  // The pointer refers to an element of the shared list, so a property stays readable after its
  // collection is gone. The list is const, and nothing can move its elements.
  CProperty(PropertyList list, const PropertyData* p) : list_(std::move(list)), p_(p) {}
  STDMETHODIMP get_Value(VARIANT* p) override {
    if (!p) return E_POINTER;
    VariantInit(p);
    // The type is set only after the allocation has succeeded. On failure the variant stays
    // VT_EMPTY instead of claiming a string it does not have.
    p->bstrVal = SysAllocStringLen(p_->value.data(), static_cast<UINT>(p_->value.size()));
    if (!p->bstrVal) return E_OUTOFMEMORY;
    p->vt = VT_BSTR;
    return S_OK;
  }
  STDMETHODIMP get_Name(BSTR* p) override { return OutText(p_->name, p); }

 private:
  PropertyList list_;
  const PropertyData* p_;
};

class CProperties final : public DispObject<IAdoProperties> {
 public:
  explicit CProperties(PropertyList list) : list_(std::move(list)) {}
  STDMETHODIMP get_Count(LONG* p) override { return OutLong(static_cast<LONG>(list_->size()), p); }
  STDMETHODIMP get_Item(VARIANT index, IAdoProperty** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    long i = FindItem(index, *list_, [](const PropertyData& d) -> const std::u16string& { return d.name; });
    if (i < 0)
      return lr::ReportError(kConnectionSource,
                             u"Item cannot be found in the collection corresponding to the requested name or "
                             u"ordinal.",
                             IID_IAdoProperties, adErrItemNotFound);
    return Make<CProperty>(p, list_, &(*list_)[i]);
  }

 private:
  PropertyList list_;
};

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------
class CConnection final : public DispObject<IAdoConnection> {
 public:
  // Answers the private id with a pointer to the class itself, not to an interface. The catalogue
  // reads the result back as CConnection*, so this must stay the exact type stored here.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == IID_ILrDbConnectionSelf) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return DispObject<IAdoConnection>::QueryInterface(riid, ppv);
  }

  // connect_ keeps the whole text, secrets included, because a later Open without a string
  // connects with it. Only the copy handed out is stripped.
  STDMETHODIMP get_ConnectionString(BSTR* p) override { return OutText(RemoveConnectionSecrets(connect_), p); }
  STDMETHODIMP put_ConnectionString(BSTR v) override {
    if (backend_) return Error(u"Operation is not allowed when the object is open.", adErrObjectOpen);
    connect_ = Text(v);
    return S_OK;
  }
  STDMETHODIMP get_State(LONG* p) override { return OutLong(backend_ ? adStateOpen : adStateClosed, p); }
  STDMETHODIMP get_Provider(BSTR* p) override { return OutText(Provider(), p); }
  STDMETHODIMP put_Provider(BSTR v) override {
    if (backend_) return Error(u"Operation is not allowed when the object is open.", adErrObjectOpen);
    provider_ = Text(v);
    return S_OK;
  }
  STDMETHODIMP Open(BSTR connectionString, BSTR userId, BSTR password, LONG) override {
    try {
      if (backend_) return Error(u"Operation is not allowed when the object is open.", adErrObjectOpen);
      // A null or empty argument leaves the string set earlier in force. A new one replaces it
      // before the attempt, so it remains set even if the connection fails.
      if (SysStringLen(connectionString) > 0) connect_ = Text(connectionString);
      ConnectionParts parts = ParseConnectionString(connect_);
      std::u16string provider = Provider();
      DbFailure failure;
      std::unique_ptr<Backend> backend;
      // The provider name is compared without regard to case. Without a Data Source entry an empty
      // path is passed on, and the user and password arguments play no part for SQLite.
      if (ToLower(provider) == u"sqlite") {
        auto source = parts.find(u"data source");
        backend = OpenSqlite(source == parts.end() ? std::u16string() : source->second, &failure);
      } else {
        // Everything else goes to the driver manager as it is (a Provider
        // entry is ours, not the driver's).
        std::u16string odbc = connect_;
        // User and password go into this local string only and never into connect_. Opening again
        // after Close therefore needs them again. The braces keep a ";" inside a password from
        // starting a new entry.
        if (SysStringLen(userId) > 0) odbc += u";UID=" + Braced(Text(userId));
        if (SysStringLen(password) > 0) odbc += u";PWD=" + Braced(Text(password));
        backend = OpenOdbc(odbc, &failure);
      }
      // A back end may fail without a failing HRESULT, for example with hr still 0.
      // adErrProviderFailed then takes its place, so the caller never gets a success code for a
      // connection that was not opened.
      if (!backend) return Error(failure.message, FAILED(static_cast<HRESULT>(failure.hr)) ? static_cast<HRESULT>(failure.hr) : adErrProviderFailed);
      // Set only after success: backend_ alone decides whether the connection counts as open, so a
      // failed attempt leaves it closed.
      backend_ = std::move(backend);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP get_Properties(IAdoProperties** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    try {
      // A closed connection gives an empty collection, not an error. The values are copied, so the
      // list does not change when the connection is closed or opened anew.
      auto list = std::make_shared<std::vector<PropertyData>>();
      if (backend_) {
        list->push_back({u"DBMS Name", backend_->DbmsName()});
        list->push_back({u"DBMS Version", backend_->DbmsVersion()});
      }
      return Make<CProperties>(p, PropertyList(std::move(list)));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  STDMETHODIMP Close() override {
    if (!backend_) return Error(u"Operation is not allowed when the object is closed.", adErrObjectClosed);
    // Drops the connection's share of the back end. Catalogue states hold only weak references, so
    // from here on their unread tables report a closed object.
    backend_.reset();
    return S_OK;
  }

  // The catalogue of the open database; error information on failure.
  HRESULT ReadCatalog(Shared* out) {
    if (!backend_) return Error(u"Operation is not allowed when the object is closed.", adErrObjectClosed);
    try {
      auto data = std::make_shared<CatalogState>();
      data->backend = backend_;
      DbFailure failure;
      if (!backend_->ReadTables(&data->tables, &failure))
        return lr::ReportError(kCatalogSource, failure.message.c_str(), IID_IAdoxCatalog,
                               FAILED(static_cast<HRESULT>(failure.hr)) ? static_cast<HRESULT>(failure.hr) : adErrProviderFailed);
      *out = std::move(data);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  bool IsOpen() const { return backend_ != nullptr; }

 private:
  std::u16string Provider() const {
    // The Provider property wins over a Provider entry in the string. Where both are missing or
    // empty the answer is MSDASQL, which Open sends to the ODBC driver manager.
    if (!provider_.empty()) return provider_;
    ConnectionParts parts = ParseConnectionString(connect_);
    auto it = parts.find(u"provider");
    return it != parts.end() && !it->second.empty() ? it->second : u"MSDASQL";
  }
  static std::u16string Braced(const std::u16string& v) {
    std::u16string out = u"{";
    for (char16_t c : v) {
      out += c;
      if (c == u'}') out += c;
    }
    return out + u"}";
  }
  static HRESULT Error(const std::u16string& text, HRESULT hr) {
    return lr::ReportError(kConnectionSource, text.c_str(), IID_IAdoConnection, hr);
  }

  std::u16string connect_;
  std::u16string provider_;
  std::shared_ptr<Backend> backend_;
};

// ---------------------------------------------------------------------------
// Catalog
// ---------------------------------------------------------------------------
class CCatalog final : public DispObject<IAdoxCatalog> {
 public:
  // Without a connection the variant comes back as VT_EMPTY with S_OK. Otherwise the caller
  // receives a reference of its own to release.
  STDMETHODIMP get_ActiveConnection(VARIANT* p) override {
    if (!p) return E_POINTER;
    VariantInit(p);
    if (!connection_) return S_OK;
    p->vt = VT_DISPATCH;
    p->pdispVal = connection_;
    p->pdispVal->AddRef();
    return S_OK;
  }
  STDMETHODIMP put_ActiveConnection(VARIANT v) override {
    CComVariant value;
    // Resolves a variant passed by reference, so the type tests below see the value itself.
    HRESULT hr = VariantCopyInd(&value, &v);
    if (FAILED(hr)) return hr;
    if (value.vt == VT_BSTR) {
      // A connection string: the catalogue opens a connection of its own.
      CConnection* c = new CConnection();
      CComPtr<IAdoConnection> holder;
      // Attach takes over the creation reference without adding one. Use adds the catalogue's own
      // reference, so the connection survives when the holder goes; if Open fails, the holder's
      // release destroys it.
      holder.Attach(c);
      hr = c->Open(value.bstrVal, nullptr, nullptr, -1);
      if (FAILED(hr)) return hr;
      return Use(c);
    }
    if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) return Invalid();
    return putref_ActiveConnection(static_cast<IDispatch*>(value.punkVal));
  }
  STDMETHODIMP putref_ActiveConnection(IDispatch* d) override {
    if (!d) return Invalid();
    CConnection* c = nullptr;
    // Only a CConnection answers this id, so a foreign object is refused even if it offers the
    // same public interface.
    if (FAILED(d->QueryInterface(IID_ILrDbConnectionSelf, reinterpret_cast<void**>(&c))) || !c) return Invalid();
    HRESULT hr = Use(c);
    // Gives back the reference that QueryInterface added; Use has taken its own if it accepted the
    // connection.
    c->Release();
    return hr;
  }
  STDMETHODIMP get_Tables(IAdoxTables** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    // The open test comes before the cached list, so a closed connection gives an error even when
    // its tables were read earlier.
    if (!connection_ || !connection_->IsOpen()) return Invalid();
    // The list is read once and kept until another connection is set, so tables created in the
    // meantime do not show up.
    if (!data_) {
      HRESULT hr = connection_->ReadCatalog(&data_);
      if (FAILED(hr)) return hr;
    }
    return Make<CTables>(p, data_, &data_->tables);
  }
  ~CCatalog() override {
    if (connection_) connection_->Release();
  }

 private:
  HRESULT Use(CConnection* c) {
    // Tested before anything changes: a closed connection is refused and the previous one stays in
    // use together with its tables.
    if (!c->IsOpen()) return Invalid();
    // The new reference is taken before the old one is released. If the same connection is set
    // again and the catalogue holds its last reference, the other order would destroy it here.
    c->AddRef();
    if (connection_) connection_->Release();
    connection_ = c;
    // Drops the old connection's tables, so the next request reads the new database. Objects
    // already handed out keep the old state alive.
    data_.reset();
    return S_OK;
  }
  static HRESULT Invalid() {
    return lr::ReportError(kCatalogSource,
                           u"The connection cannot be used to perform this operation. It is either closed or "
                           u"invalid in this context.",
                           IID_IAdoxCatalog, adErrInvalidConnection);
  }

  // A counted reference managed by hand: Use takes it and the destructor gives it back.
  CConnection* connection_ = nullptr;
  Shared data_;
};

// A new instance of T, as the interface asked for.
template <class T>
HRESULT CreateObject(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* object = nullptr;
  HRESULT hr = Make<T>(&object);
  if (FAILED(hr)) return hr;
  // QueryInterface adds the caller's reference and the release below drops the creation one. If
  // the interface is not supported, that release destroys the object and the caller gets null.
  hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// Both factories must stay above g_registration. Objects of one source file are constructed in
// order of definition and destroyed in reverse, so the factories exist for as long as they are
// registered.
lr::BuiltinClassFactory g_connectionFactory(&CreateObject<CConnection>);
lr::BuiltinClassFactory g_catalogFactory(&CreateObject<CCatalog>);

struct Registration {
  Registration() {
    lr::RegisterBuiltinClass(CLSID_Connection, u"ADODB.Connection", &g_connectionFactory);
    lr::RegisterBuiltinClass(CLSID_Catalog, u"ADOX.Catalog", &g_catalogFactory);
  }
  // Withdraws the classes before the factories are destroyed, so no registration is left pointing
  // at a dead factory.
  ~Registration() {
    lr::RevokeBuiltinClass(CLSID_Catalog);
    lr::RevokeBuiltinClass(CLSID_Connection);
  }
};
Registration g_registration;

}  // namespace
}  // namespace lr::db
