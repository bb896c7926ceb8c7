// Connection point interfaces: IIDs, the snapshot enumerators (of
// connections, of connection points, and of the data-advise connections
// of com/ole.h) and the dispinterface delivery call.
#include "com/connpt.h"

#include <atomic>
#include <memory>

#include "com/ole.h"

// Builds the enumerators that hand out a fixed list of connections, connection points or data
// advises, and delivers one event call to a dispatch sink. The three Create functions go through
// MakeEnumerator, which copies the caller's array into a Snapshot and wraps it in an Enumerator.
// Later changes to the caller's array therefore do not show in a running enumeration. Clones share
// the snapshot through a shared_ptr but keep their own position, and the items' references are
// dropped when the last of them goes.
const IID IID_IConnectionPointContainer =
    MakeGuid(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
const IID IID_IEnumConnectionPoints =
    MakeGuid(0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
const IID IID_IConnectionPoint =
    MakeGuid(0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
const IID IID_IEnumConnections =
    MakeGuid(0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
const IID IID_IPropertyNotifySink =
    MakeGuid(0x9BFA9B64, 0xEE39, 0x11CE, 0x8D, 0x3E, 0x00, 0xAA, 0x00, 0x55, 0xC5, 0x8E);

namespace {

// These overloads give the templates below one way to reach the counted pointer inside each item
// type; a new item type needs its own.
IUnknown* UnknownOf(const CONNECTDATA& item) { return item.pUnk; }
IUnknown* UnknownOf(IConnectionPoint* item) { return item; }
IUnknown* UnknownOf(const STATDATA& item) { return item.pAdvSink; }

// The items an enumerator lists, each with one reference of the snapshot;
// shared by an enumerator and its clones.
template <class Item>
struct Snapshot {
  std::vector<Item> items;
  // The array is copied before any AddRef, so a failed allocation leaves no references to undo.
  // Null items with a count of 0 give an empty list.
  Snapshot(const Item* p, ULONG n) : items(p, p + n) {
    for (const Item& item : items)
      if (UnknownOf(item) != nullptr) UnknownOf(item)->AddRef();
  }
  ~Snapshot() {
    for (const Item& item : items)
      if (UnknownOf(item) != nullptr) UnknownOf(item)->Release();
  }
  // A member-wise copy would release references it never took.
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
};

template <class Itf, class Item, const IID* piid>
class Enumerator final : public Itf {
 public:
  Enumerator(std::shared_ptr<Snapshot<Item>> snapshot, size_t pos)
      : m_snapshot(std::move(snapshot)), m_pos(pos) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != *piid) return E_NOINTERFACE;
    *ppv = static_cast<Itf*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

  STDMETHOD(Next)(ULONG celt, Item* rgelt, ULONG* pceltFetched) override {
    if (pceltFetched != nullptr) *pceltFetched = 0;
    // Only a request for exactly one item may leave out the fetched count, since S_OK or S_FALSE
    // then tells it.
    if (rgelt == nullptr || (pceltFetched == nullptr && celt != 1)) return E_POINTER;
    const auto& items = m_snapshot->items;
    ULONG n = 0;
    while (n < celt && m_pos < items.size()) {
      rgelt[n] = items[m_pos++];
      // The caller gets its own reference and must release it; the snapshot keeps its own.
      if (UnknownOf(rgelt[n]) != nullptr) UnknownOf(rgelt[n])->AddRef();
      ++n;
    }
    if (pceltFetched != nullptr) *pceltFetched = n;
    // With 3 items and the position at 2, asking for 5 yields 1 item and S_FALSE.
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG celt) override {
    const size_t left = m_snapshot->items.size() - m_pos;
    // Comparing with what is left keeps the position within the list: with 3 items at position 1,
    // Skip(3) stops at 3 and returns S_FALSE.
    if (celt > left) {
      m_pos = m_snapshot->items.size();
      return S_FALSE;
    }
    m_pos += celt;
    return S_OK;
  }
  STDMETHOD(Reset)() override {
    m_pos = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(Itf** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    auto* copy = new (std::nothrow) Enumerator(m_snapshot, m_pos);
    if (copy == nullptr) return E_OUTOFMEMORY;
    *ppEnum = copy;
    return S_OK;
  }

 private:
  // Private, so that an enumerator ends only through Release.
  ~Enumerator() = default;

  std::shared_ptr<Snapshot<Item>> m_snapshot;
  // Never exceeds items.size(); the subtraction in Skip relies on this.
  size_t m_pos;
  // Starts at 1: that reference belongs to whoever receives the new enumerator or clone.
  std::atomic<ULONG> m_refs{1};
};

template <class Itf, class Item, const IID* piid>
HRESULT MakeEnumerator(const Item* items, ULONG count, Itf** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  if (items == nullptr && count != 0) return E_INVALIDARG;
  // Both the shared block and the vector copy can throw bad_alloc, which must not cross the
  // HRESULT boundary.
  try {
    auto snapshot = std::make_shared<Snapshot<Item>>(items, count);
    *ppEnum = new Enumerator<Itf, Item, piid>(std::move(snapshot), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

namespace lr {

HRESULT CreateConnectionsEnum(const CONNECTDATA* items, ULONG count, IEnumConnections** ppEnum) {
  return MakeEnumerator<IEnumConnections, CONNECTDATA, &IID_IEnumConnections>(items, count, ppEnum);
}

HRESULT CreateConnectionPointsEnum(IConnectionPoint* const* points, ULONG count,
                                   IEnumConnectionPoints** ppEnum) {
  return MakeEnumerator<IEnumConnectionPoints, IConnectionPoint*, &IID_IEnumConnectionPoints>(
      points, count, ppEnum);
}

HRESULT CreateStatDataEnum(const STATDATA* items, ULONG count, IEnumSTATDATA** ppEnum) {
  return MakeEnumerator<IEnumSTATDATA, STATDATA, &IID_IEnumSTATDATA>(items, count, ppEnum);
}

HRESULT InvokeDispSink(IDispatch* sink, DISPID id, VARIANTARG* argsInReverseOrder, UINT count) {
  if (sink == nullptr) return E_POINTER;
  // Positional arguments only, last one first: a call f(1, 2) passes {2, 1}.
  DISPPARAMS params{argsInReverseOrder, nullptr, count, 0};
  try {
    return sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                        nullptr);
  } catch (...) {
    // A sink that lets an exception out fails its own delivery only.
    return DISP_E_EXCEPTION;
  }
}

}  // namespace lr
