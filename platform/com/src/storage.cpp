// Persistence helpers and the memory storage of named streams.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "com/create.h"
#include "com/persist.h"
#include "refcounted.h"
#include "stream_mem.h"

// QueryInterface matches identifiers by value, so these must stay equal to the published ones that
// callers are built with.
const IID IID_IPersist = MakeGuid(0x0000010C, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const IID IID_IPersistStream =
    MakeGuid(0x00000109, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const IID IID_IPersistStreamInit =
    MakeGuid(0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);
const IID IID_IPersistStorage =
    MakeGuid(0x0000010A, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
const IID IID_IStorage = MakeGuid(0x0000000B, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

// ---------------------------------------------------------------------------
// Class identifiers in streams
// ---------------------------------------------------------------------------
HRESULT WriteClassStm(IStream* pStm, REFCLSID rclsid) {
  if (!pStm) return E_INVALIDARG;
  BYTE b[16];
  // The integer fields go out low byte first whatever the host's byte order: a Data1 of 0x12345678
  // is written as 78 56 34 12. Data4 is already a byte array and keeps its order.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(rclsid.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<BYTE>(rclsid.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<BYTE>(rclsid.Data3 >> (8 * i));
  std::memcpy(b + 8, rclsid.Data4, 8);
  ULONG done = 0;
  HRESULT hr = pStm->Write(b, 16, &done);
  if (FAILED(hr)) return hr;
  // Write can succeed after taking only part of the data, so the count is checked as well.
  return done == 16 ? S_OK : STG_E_MEDIUMFULL;
}

// Reverses the byte order of WriteClassStm. *pclsid is assigned only after all 16 bytes have
// arrived, so a failed or short read leaves it unchanged.
HRESULT ReadClassStm(IStream* pStm, CLSID* pclsid) {
  if (!pStm || !pclsid) return E_INVALIDARG;
  BYTE b[16];
  ULONG done = 0;
  HRESULT hr = pStm->Read(b, 16, &done);
  if (FAILED(hr)) return hr;
  if (done != 16) return STG_E_READFAULT;
  CLSID c;
  // Each byte is widened to unsigned before shifting; b[3] << 24 as a plain int could run into the
  // sign bit.
  c.Data1 = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
            (std::uint32_t(b[3]) << 24);
  c.Data2 = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
  c.Data3 = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
  std::memcpy(c.Data4, b + 8, 8);
  *pclsid = c;
  return S_OK;
}

// The class identifier goes first because OleLoadFromStream must know which class to create before
// it can hand over the rest of the stream.
HRESULT OleSaveToStream(IPersistStream* pPStm, IStream* pStm) {
  if (!pStm) return E_INVALIDARG;
  // A missing object is recorded as GUID_NULL, which OleLoadFromStream reports as
  // REGDB_E_CLASSNOTREG.
  if (!pPStm) return WriteClassStm(pStm, GUID_NULL);
  CLSID clsid;
  HRESULT hr = pPStm->GetClassID(&clsid);
  if (FAILED(hr)) return hr;
  hr = WriteClassStm(pStm, clsid);
  if (FAILED(hr)) return hr;
  return pPStm->Save(pStm, TRUE);
}

// Reads the identifier, creates the object, then lets it load itself from the position just after
// those 16 bytes. *ppvObj stays null unless every step succeeds.
HRESULT OleLoadFromStream(IStream* pStm, REFIID iidInterface, void** ppvObj) {
  if (!ppvObj) return E_INVALIDARG;
  *ppvObj = nullptr;
  if (!pStm) return E_INVALIDARG;
  CLSID clsid;
  HRESULT hr = ReadClassStm(pStm, &clsid);
  if (FAILED(hr)) return hr;
  if (clsid == GUID_NULL) return REGDB_E_CLASSNOTREG;
  IUnknown* obj = nullptr;
  // The pointer is really of type iidInterface. Holding it as IUnknown works because every COM
  // interface begins with the IUnknown methods.
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC, iidInterface, reinterpret_cast<void**>(&obj));
  if (FAILED(hr)) return hr;
  if (!obj) return E_NOINTERFACE;
  IPersistStream* ps = nullptr;
  hr = obj->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&ps));
  if (SUCCEEDED(hr) && ps) {
    hr = ps->Load(pStm);
    // Only the extra reference from QueryInterface is dropped; obj still keeps the object alive.
    ps->Release();
  } else if (SUCCEEDED(hr)) {
    hr = E_NOINTERFACE;
  }
  if (FAILED(hr)) {
    // A half-loaded object is not handed out, so the creation reference has to be given back here.
    obj->Release();
    return hr;
  }
  *ppvObj = obj;  // the reference CoCreateInstance gave for iidInterface
  return S_OK;
}

// ---------------------------------------------------------------------------
// Memory storage
// ---------------------------------------------------------------------------
namespace {

using lr::detail::MemBlock;

// Element names: 1 to 31 characters, none of \ / : !
bool ValidName(std::u16string_view n) {
  // The length counts UTF-16 units, so a surrogate pair uses up two of the 31.
  if (n.empty() || n.size() > 31) return false;
  return n.find_first_of(u"\\/:!") == std::u16string_view::npos;
}

// Copies the name, which may throw std::bad_alloc; callers keep the call inside their try block so
// that no exception crosses the COM interface.
HRESULT CheckName(const OLECHAR* p, std::u16string* out) {
  if (!p) return STG_E_INVALIDPOINTER;
  std::u16string_view n(p);
  if (!ValidName(n)) return STG_E_INVALIDNAME;
  *out = std::u16string(n);
  return S_OK;
}

// A flat storage: one map from name to shared memory block, with no nested storages. Methods that
// touch the map or the class identifier hold mu_ while they do so. Streams are given the shared
// block itself, so a block can outlive its map entry.
class MemoryStorage final
    : public lr::detail::RefCounted<MemoryStorage, IStorage, &IID_IStorage> {
 public:
  STDMETHOD(CreateStream)(const OLECHAR* pwcsName, DWORD grfMode, DWORD, DWORD,
                          IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    // The low two bits hold the access mode: read 0, write 1, read and write 2. The value 3 names
    // no mode.
    if ((grfMode & 3) == 3) return STG_E_INVALIDFLAG;
    try {
      std::u16string name;
      HRESULT hr = CheckName(pwcsName, &name);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> lock(mu_);
      auto it = streams_.find(name);
      // Tested under the same lock as the insertion, so two callers cannot both create the same
      // name.
      if (it != streams_.end() && !(grfMode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      auto block = std::make_shared<MemBlock>(nullptr, true);
      block->h = GlobalAlloc(GMEM_MOVEABLE, 0);
      if (!block->h) return E_OUTOFMEMORY;
      // Replacing an element leaves streams still open on the old one alone.
      streams_[name] = block;
      return lr::detail::CreateMemStream(block, (grfMode & 3) != STGM_READ, ppstm);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  STDMETHOD(OpenStream)(const OLECHAR* pwcsName, void*, DWORD grfMode, DWORD,
                        IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    if ((grfMode & 3) == 3) return STG_E_INVALIDFLAG;
    try {
      std::u16string name;
      HRESULT hr = CheckName(pwcsName, &name);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> lock(mu_);
      auto it = streams_.find(name);
      if (it == streams_.end()) return STG_E_FILENOTFOUND;
      // The stream gets the stored block, not a copy, so what is written through one stream on a
      // name is there for others opened on it.
      return lr::detail::CreateMemStream(it->second, (grfMode & 3) != STGM_READ, ppstm);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  STDMETHOD(CreateStorage)(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** ppstg) override {
    // The out pointer is cleared even on refusal, so a caller that releases it regardless does not
    // use a stale value.
    if (ppstg) *ppstg = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(OpenStorage)(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage** ppstg) override {
    if (ppstg) *ppstg = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(CopyTo)(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  STDMETHOD(MoveElementTo)(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
    return E_NOTIMPL;
  }
  // Streams write straight into the storage: nothing to commit or revert.
  STDMETHOD(Commit)(DWORD) override { return S_OK; }
  STDMETHOD(Revert)() override { return S_OK; }
  STDMETHOD(EnumElements)(DWORD, void*, DWORD, IEnumSTATSTG** ppenum) override {
    if (ppenum) *ppenum = nullptr;
    return E_NOTIMPL;
  }

  STDMETHOD(DestroyElement)(const OLECHAR* pwcsName) override {
    try {
      std::u16string name;
      HRESULT hr = CheckName(pwcsName, &name);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> lock(mu_);
      // Drops only the map's reference; a stream still holding the block keeps its bytes alive.
      return streams_.erase(name) ? S_OK : STG_E_FILENOTFOUND;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  STDMETHOD(RenameElement)(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) override {
    try {
      std::u16string from, to;
      HRESULT hr = CheckName(pwcsOldName, &from);
      if (SUCCEEDED(hr)) hr = CheckName(pwcsNewName, &to);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> lock(mu_);
      auto it = streams_.find(from);
      if (it == streams_.end()) return STG_E_FILENOTFOUND;
      // Comes after the lookup, so renaming a missing element to itself still fails, and before
      // the test for a taken name, which would otherwise find the element itself.
      if (from == to) return S_OK;
      if (streams_.count(to)) return STG_E_FILEALREADYEXISTS;
      // The new entry is added before the old one is erased. If the insertion runs out of memory,
      // the element keeps its old name.
      streams_[to] = it->second;
      streams_.erase(from);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  STDMETHOD(SetElementTimes)(const OLECHAR*, const FILETIME*, const FILETIME*,
                             const FILETIME*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(SetClass)(REFCLSID clsid) override {
    std::lock_guard<std::mutex> lock(mu_);
    clsid_ = clsid;
    return S_OK;
  }
  STDMETHOD(SetStateBits)(DWORD, DWORD) override { return E_NOTIMPL; }

  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    if (grfStatFlag & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    // Leaves the name null whatever grfStatFlag says, so the caller has no string to free. Size
    // and times stay zero.
    std::memset(pstatstg, 0, sizeof(STATSTG));
    pstatstg->type = STGTY_STORAGE;
    pstatstg->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    std::lock_guard<std::mutex> lock(mu_);
    pstatstg->clsid = clsid_;
    return S_OK;
  }

 private:
  // The destructor is private so that the object ends through its reference count; the base needs
  // this access to delete it.
  friend RefCounted;
  friend HRESULT lr::MemoryStorageStreamNames(IStorage*, std::vector<std::u16string>*);
  ~MemoryStorage() = default;

  std::mutex mu_;
  // Names compare by UTF-16 unit, so "Data" and "data" are two elements.
  std::map<std::u16string, std::shared_ptr<MemBlock>> streams_;
  CLSID clsid_ = GUID_NULL;
};

}  // namespace

namespace lr {

HRESULT MemoryStorageStreamNames(IStorage* pstg, std::vector<std::u16string>* names) {
  if (!pstg || !names) return E_INVALIDARG;
  // Any other implementation of IStorage fails the cast and is refused, since the names are read
  // straight from the private map.
  auto* storage = dynamic_cast<MemoryStorage*>(pstg);
  if (!storage) return E_INVALIDARG;
  try {
    std::lock_guard<std::mutex> lock(storage->mu_);
    names->clear();
    // Names come out in the map's sorted order, not in order of creation. If memory runs out
    // midway, names holds only part of the list.
    for (const auto& [name, block] : storage->streams_) names->push_back(name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CreateMemoryStorage(IStorage** ppstg) {
  if (!ppstg) return E_INVALIDARG;
  *ppstg = new (std::nothrow) MemoryStorage;
  return *ppstg ? S_OK : E_OUTOFMEMORY;
}

}  // namespace lr
