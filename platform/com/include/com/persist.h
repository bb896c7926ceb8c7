// Persistence interfaces (IPersist, IPersistStream, IPersistStreamInit,
// IPersistStorage), a storage of named streams held in memory, and the
// helpers that write and read an object with its class identifier.
#pragma once

#include <string>
#include <vector>

#include "com/stream.h"
#include "com/types.h"

struct IPersist : public IUnknown {
  STDMETHOD(GetClassID)(CLSID* pClassID) = 0;

 protected:
  ~IPersist() = default;
};
extern const IID IID_IPersist;
LR_DECLARE_IID(IPersist, IID_IPersist);

struct IPersistStream : public IPersist {
  STDMETHOD(IsDirty)() = 0;
  STDMETHOD(Load)(IStream* pStm) = 0;
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) = 0;

 protected:
  ~IPersistStream() = default;
};
extern const IID IID_IPersistStream;
LR_DECLARE_IID(IPersistStream, IID_IPersistStream);

struct IPersistStreamInit : public IPersist {
  STDMETHOD(IsDirty)() = 0;
  STDMETHOD(Load)(IStream* pStm) = 0;
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) = 0;
  STDMETHOD(InitNew)() = 0;

 protected:
  ~IPersistStreamInit() = default;
};
extern const IID IID_IPersistStreamInit;
LR_DECLARE_IID(IPersistStreamInit, IID_IPersistStreamInit);

struct IEnumSTATSTG;
using SNB = LPOLESTR*;

// A storage: named streams (and, on other platforms, nested storages).
// The memory storage of this runtime holds streams only; the methods about
// nested storages, copying, enumeration, times and state bits answer
// E_NOTIMPL.
struct IStorage : public IUnknown {
  STDMETHOD(CreateStream)(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                          DWORD reserved2, IStream** ppstm) = 0;
  STDMETHOD(OpenStream)(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                        IStream** ppstm) = 0;
  STDMETHOD(CreateStorage)(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                           DWORD reserved2, IStorage** ppstg) = 0;
  STDMETHOD(OpenStorage)(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                         SNB snbExclude, DWORD reserved, IStorage** ppstg) = 0;
  STDMETHOD(CopyTo)(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude,
                    IStorage* pstgDest) = 0;
  STDMETHOD(MoveElementTo)(const OLECHAR* pwcsName, IStorage* pstgDest,
                           const OLECHAR* pwcsNewName, DWORD grfFlags) = 0;
  STDMETHOD(Commit)(DWORD grfCommitFlags) = 0;
  STDMETHOD(Revert)() = 0;
  STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3,
                          IEnumSTATSTG** ppenum) = 0;
  STDMETHOD(DestroyElement)(const OLECHAR* pwcsName) = 0;
  STDMETHOD(RenameElement)(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) = 0;
  STDMETHOD(SetElementTimes)(const OLECHAR* pwcsName, const FILETIME* pctime,
                             const FILETIME* patime, const FILETIME* pmtime) = 0;
  STDMETHOD(SetClass)(REFCLSID clsid) = 0;
  STDMETHOD(SetStateBits)(DWORD grfStateBits, DWORD grfMask) = 0;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) = 0;

 protected:
  ~IStorage() = default;
};
using LPSTORAGE = IStorage*;
extern const IID IID_IStorage;
LR_DECLARE_IID(IStorage, IID_IStorage);

struct IPersistStorage : public IPersist {
  STDMETHOD(IsDirty)() = 0;
  STDMETHOD(InitNew)(IStorage* pStg) = 0;
  STDMETHOD(Load)(IStorage* pStg) = 0;
  STDMETHOD(Save)(IStorage* pStgSave, BOOL fSameAsLoad) = 0;
  STDMETHOD(SaveCompleted)(IStorage* pStgNew) = 0;
  STDMETHOD(HandsOffStorage)() = 0;

 protected:
  ~IPersistStorage() = default;
};
extern const IID IID_IPersistStorage;
LR_DECLARE_IID(IPersistStorage, IID_IPersistStorage);

// The 16 bytes of a class identifier (Data1, Data2, Data3 little-endian,
// then Data4). A short read gives STG_E_READFAULT.
HRESULT WriteClassStm(IStream* pStm, REFCLSID rclsid);
HRESULT ReadClassStm(IStream* pStm, CLSID* pclsid);
// Writes the object's class identifier, then its data through
// IPersistStream::Save (clearing its dirty flag). A null object writes
// GUID_NULL.
HRESULT OleSaveToStream(IPersistStream* pPStm, IStream* pStm);
// Reads a class identifier, creates the object and loads it from the rest
// of the stream; *ppvObj is null on any failure.
HRESULT OleLoadFromStream(IStream* pStm, REFIID iidInterface, void** ppvObj);

namespace lr {
// A new, empty storage of named streams in memory (streams are opened and
// created read-write; a control keeps its data in the stream "Contents").
HRESULT CreateMemoryStorage(IStorage** ppstg);
// The names of the streams of a storage made by CreateMemoryStorage, in
// name order (E_INVALIDARG for any other storage).
HRESULT MemoryStorageStreamNames(IStorage* pstg, std::vector<std::u16string>* names);
}  // namespace lr
