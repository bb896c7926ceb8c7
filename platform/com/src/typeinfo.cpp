// The runtime's ITypeInfo over the generated tables (see com/dispatch.h for
// which methods answer for real).
#include <new>
#include <vector>

#include "com/dispatch.h"
#include "refcounted.h"
#include "typedata.h"

namespace lr {
namespace {

using detail::BaseOf;

// Answers ITypeInfo queries from static TypeInfoData tables. The TypeInfo constructor gathers the
// type's functions into one list, and a position in that list is the index GetFuncDesc takes;
// lookups by member id go through FindById instead. A dispatch type is shown flattened, with its
// bases' members included and a retval parameter turned into the result, while a vtable interface
// lists just its own members and refers to its base. Attributes and function descriptions are
// allocated per call and must go back through the matching Release method. Name lookup and
// invocation are passed on to the shared dispatch functions.
bool HasRetval(const MemberInfo& m) {
  return m.cParams > 0 && (m.params[m.cParams - 1].flags & PARAMFLAG_FRETVAL);
}

// FUNCDESC and what it points to, released as one.
struct FuncDescBlock {
  // Must stay the first member: callers hold only a pointer to it, and ReleaseFuncDesc casts that
  // back to the whole block.
  FUNCDESC fd;
  ELEMDESC* params;
  // Two entries for each parameter, then two for the result.
  TYPEDESC* inner;
};

// Describes vt in td, with pointed-to and element types in spare[0..1].
void MakeTypeDesc(VARTYPE vt, TYPEDESC& td, TYPEDESC* spare) {
  td.lptdesc = nullptr;
  // VT_BYREF | VT_ARRAY | VT_BSTR becomes VT_PTR in td, VT_SAFEARRAY in spare[0] and VT_BSTR in
  // spare[1]. No input needs more than two spares, since the recursion strips VT_BYREF and the
  // array case does not recurse.
  if (vt & VT_BYREF) {
    td.vt = VT_PTR;
    td.lptdesc = &spare[0];
    MakeTypeDesc(static_cast<VARTYPE>(vt & ~VT_BYREF), spare[0], spare + 1);
  } else if (vt & VT_ARRAY) {
    td.vt = VT_SAFEARRAY;
    td.lptdesc = &spare[0];
    spare[0].lptdesc = nullptr;
    spare[0].vt = static_cast<VARTYPE>(vt & ~VT_ARRAY);
  } else {
    td.vt = vt;
  }
}

class TypeInfo final : public detail::RefCounted<TypeInfo, ITypeInfo, &IID_ITypeInfo> {
 public:
  explicit TypeInfo(const TypeInfoData& type) : type_(type) {
    dispatchView_ = type.kind == TKIND_DISPATCH;
    if (dispatchView_) {
      // Members of the bases first, as automation lists a dual interface.
      std::vector<const TypeInfoData*> chain;
      // Inserting at the front turns the walk from derived to base around: for C over B over A the
      // chain is A, B, C.
      for (const TypeInfoData* t = &type; t; t = BaseOf(t)) chain.insert(chain.begin(), t);
      for (const TypeInfoData* t : chain)
        for (UINT i = 0; i < t->cMembers; ++i) funcs_.push_back(&t->members[i]);
    } else if (type.kind == TKIND_INTERFACE || type.kind == TKIND_MODULE) {
      // Other kinds, such as coclasses, fall through both branches and keep an empty function
      // list.
      for (UINT i = 0; i < type.cMembers; ++i) funcs_.push_back(&type.members[i]);
      // vtable slot of the first own member
      UINT slot = 0;
      bool dispatchRoot = (type.typeFlags & TYPEFLAG_FDISPATCHABLE) != 0;
      for (const TypeInfoData* t = BaseOf(&type); t; t = BaseOf(t)) slot += t->cMembers;
      // The slots of IUnknown (3), or of IUnknown and IDispatch together (7), come before the
      // members in the tables. A dispatchable interface whose bases have 4 members starts at slot
      // 11.
      firstSlot_ = slot + (dispatchRoot ? 7 : 3);
    }
  }

  STDMETHODIMP GetTypeAttr(TYPEATTR** pp) override {
    if (!pp) return E_POINTER;
    auto* a = new (std::nothrow) TYPEATTR{};
    if (!a) return E_OUTOFMEMORY;
    a->guid = type_.guid ? *type_.guid : GUID_NULL;
    a->lcid = type_.lib ? type_.lib->lcid : 0;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->typekind = type_.kind;
    a->cFuncs = static_cast<WORD>(funcs_.size());
    a->cVars = static_cast<WORD>(type_.cItems);
    a->cImplTypes = static_cast<WORD>(ImplCount());
    // A dispatch view reports just the seven IDispatch slots. Otherwise it is the full table:
    // first slot 7 and 3 functions give 10 slots, 80 bytes with 8-byte pointers.
    a->cbSizeVft = static_cast<WORD>(dispatchView_ ? 7 * sizeof(void*)
                                                    : (firstSlot_ + funcs_.size()) * sizeof(void*));
    a->cbAlignment = alignof(void*);
    a->wTypeFlags = type_.typeFlags;
    a->wMajorVerNum = type_.lib ? type_.lib->majorVersion : 0;
    a->wMinorVerNum = type_.lib ? type_.lib->minorVersion : 0;
    a->tdescAlias.vt = VT_EMPTY;
    *pp = a;
    return S_OK;
  }
  STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* p) override { delete p; }

  STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (index >= funcs_.size()) return TYPE_E_ELEMENTNOTFOUND;
    const MemberInfo& m = *funcs_[index];
    const bool retval = HasRetval(m);
    // The dispatch form takes the retval as the result; a module's
    // functions and vtable interfaces list every parameter.
    const UINT count = dispatchView_ && retval ? m.cParams - 1 : m.cParams;
    auto* b = new (std::nothrow) FuncDescBlock{};
    if (!b) return E_OUTOFMEMORY;
    b->params = count ? new (std::nothrow) ELEMDESC[count]{} : nullptr;
    // For two parameters this makes 6 entries: 0 to 3 for the parameters, 4 and 5 for the result.
    // The extra pair is there even with no parameters.
    b->inner = new (std::nothrow) TYPEDESC[2 * (count + 1)]{};
    // Both allocations are checked together; delete[] on a null pointer does nothing, so one
    // cleanup serves either failure.
    if ((count && !b->params) || !b->inner) {
      delete[] b->params;
      delete[] b->inner;
      delete b;
      return E_OUTOFMEMORY;
    }
    FUNCDESC& fd = b->fd;
    fd.memid = m.id;
    fd.lprgelemdescParam = b->params;
    fd.invkind = static_cast<INVOKEKIND>(m.invkind);
    fd.callconv = CC_STDCALL;
    fd.cParams = static_cast<SHORT>(count);
    fd.wFuncFlags = m.flags;
    SHORT optional = 0;
    for (UINT i = 0; i < count; ++i) {
      MakeTypeDesc(m.params[i].vt, b->params[i].tdesc, &b->inner[2 * i]);
      b->params[i].paramdesc.wParamFlags = m.params[i].flags;
      if (m.params[i].flags & PARAMFLAG_FOPT) ++optional;
    }
    fd.cParamsOpt = optional;
    TYPEDESC* resultSpare = &b->inner[2 * count];
    if (type_.kind == TKIND_MODULE) {
      fd.funckind = FUNC_STATIC;
      fd.elemdescFunc.tdesc.vt = m.result;
    } else if (dispatchView_) {
      fd.funckind = FUNC_DISPATCH;
      if (retval) {
        // A retval is passed as a pointer to the result, so one level is removed: VT_BYREF | VT_I4
        // is reported as VT_I4.
        VARTYPE vt = static_cast<VARTYPE>(m.params[m.cParams - 1].vt & ~VT_BYREF);
        MakeTypeDesc(vt, fd.elemdescFunc.tdesc, resultSpare);
      } else {
        fd.elemdescFunc.tdesc.vt = VT_VOID;
      }
    } else {
      fd.funckind = FUNC_PUREVIRTUAL;
      // A byte offset into the vtable: first slot 7 and index 2 give 72 with 8-byte pointers. This
      // relies on the member table being in vtable order.
      fd.oVft = static_cast<SHORT>((firstSlot_ + index) * sizeof(void*));
      fd.elemdescFunc.tdesc.vt = VT_HRESULT;
    }
    *pp = &b->fd;
    return S_OK;
  }
  STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* p) override {
    if (!p) return;
    auto* b = reinterpret_cast<FuncDescBlock*>(p);
    delete[] b->params;
    delete[] b->inner;
    delete b;
  }

  STDMETHODIMP GetNames(MEMBERID memid, BSTR* names, UINT cMax, UINT* pcNames) override {
    if (!names || !pcNames) return E_POINTER;
    *pcNames = 0;
    const MemberInfo* m = FindById(memid);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    // Leaves out the retval just as GetFuncDesc does, so the names line up with the parameters
    // described there.
    UINT count = dispatchView_ && HasRetval(*m) ? m->cParams - 1 : m->cParams;
    UINT n = 0;
    // The member's own name comes first, then its parameters until cMax is reached. The caller
    // frees the strings; with cMax 0 the call succeeds and returns none.
    if (cMax > 0) names[n++] = SysAllocString(m->name);
    for (UINT i = 0; i < count && n < cMax; ++i) names[n++] = SysAllocString(m->params[i].name);
    *pcNames = n;
    return S_OK;
  }

  // The reference handed out is simply the index into impls, which GetRefTypeInfo takes back. A
  // dispatch view has none to give, so every index is refused there.
  STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* pRef) override {
    if (!pRef) return E_POINTER;
    if (index >= ImplCount()) return TYPE_E_ELEMENTNOTFOUND;
    *pRef = index;
    return S_OK;
  }
  STDMETHODIMP GetImplTypeFlags(UINT index, INT* pFlags) override {
    if (!pFlags) return E_POINTER;
    if (index >= ImplCount()) return TYPE_E_ELEMENTNOTFOUND;
    *pFlags = type_.impls[index].flags;
    return S_OK;
  }
  STDMETHODIMP GetRefTypeInfo(HREFTYPE href, ITypeInfo** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (href >= ImplCount()) return TYPE_E_ELEMENTNOTFOUND;
    return CreateTypeInfo(*type_.impls[href].type, pp);
  }

  STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT cNames, MEMBERID* ids) override {
    return DispGetIDsOfNames(type_, IID_NULL, names, cNames, ids);
  }
  STDMETHODIMP Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* dp,
                      VARIANT* result, EXCEPINFO* ei, UINT* argErr) override {
    // Types whose tables carry no invoke entry cannot be called through here.
    if (!type_.invoke) return E_NOTIMPL;
    if (!pvInstance) return E_INVALIDARG;
    return DispInvoke(type_, pvInstance, memid, IID_NULL, LOCALE_USER_DEFAULT, wFlags, dp, result,
                      ei, argErr);
  }

  STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* ctx,
                                BSTR* file) override {
    const char16_t* n = type_.name;
    const char16_t* d = type_.helpString;
    // MEMBERID_NIL asks about the type itself, and its name and help string are then used. Each
    // output pointer may be null if the caller does not want that part.
    if (memid != MEMBERID_NIL) {
      const MemberInfo* m = FindById(memid);
      if (!m) return TYPE_E_ELEMENTNOTFOUND;
      n = m->name;
      d = m->helpString;
    }
    if (name) *name = SysAllocString(n);
    if (doc) *doc = d ? SysAllocString(d) : nullptr;
    if (ctx) *ctx = 0;
    if (file) *file = nullptr;
    return S_OK;
  }

  STDMETHODIMP GetTypeComp(ITypeComp** pp) override { return NotImpl(pp); }
  STDMETHODIMP GetVarDesc(UINT, VARDESC** pp) override { return NotImpl(pp); }
  // GetVarDesc hands out no descriptions, so there is nothing to free.
  STDMETHODIMP_(void) ReleaseVarDesc(VARDESC*) override {}
  STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name, WORD* ord) override {
    if (dll) *dll = nullptr;
    if (name) *name = nullptr;
    if (ord) *ord = 0;
    return E_NOTIMPL;
  }
  STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, void** pp) override { return NotImpl(pp); }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** pp) override { return NotImpl(pp); }
  STDMETHODIMP GetMops(MEMBERID, BSTR* mops) override { return NotImpl(mops); }
  STDMETHODIMP GetContainingTypeLib(ITypeLib** pp, UINT* index) override {
    if (index) *index = 0;
    return NotImpl(pp);
  }

 private:
  friend RefCounted;
  ~TypeInfo() = default;

  template <class P>
  static HRESULT NotImpl(P** pp) {
    // Clears the output so that a caller who ignores the error does not use a leftover pointer.
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }

  // A dispatch view describes its bases' members itself; a vtable interface
  // names its base; a coclass its interfaces.
  UINT ImplCount() const { return dispatchView_ ? 0 : type_.cImpls; }

  // Searches the listed functions first, then the bases. The second pass matters for vtable
  // interfaces, whose list lacks inherited members. The first match wins, so an id used twice
  // resolves to the own member there, but to the base's in a dispatch view, where bases are listed
  // first.
  const MemberInfo* FindById(MEMBERID memid) const {
    for (const MemberInfo* m : funcs_)
      if (m->id == memid) return m;
    for (const TypeInfoData* t = BaseOf(&type_); t; t = BaseOf(t))
      for (UINT i = 0; i < t->cMembers; ++i)
        if (t->members[i].id == memid) return &t->members[i];
    return nullptr;
  }

  // Held by reference, as funcs_ holds pointers into the same tables, so the tables must outlive
  // this object.
  const TypeInfoData& type_;
  bool dispatchView_ = false;
  UINT firstSlot_ = 0;
  std::vector<const MemberInfo*> funcs_;
};

}  // namespace

// Each call makes a new object; nothing is cached, also when GetRefTypeInfo comes through here.
HRESULT CreateTypeInfo(const TypeInfoData& type, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = new (std::nothrow) TypeInfo(type);
  return *ppTInfo ? S_OK : E_OUTOFMEMORY;
}

}  // namespace lr
