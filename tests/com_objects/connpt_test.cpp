// Connection points: advising, delivery order and safety, the container,
// the enumerators, property notifications and dispinterface delivery.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/connpt.h"
#include "things.h"

namespace comtest {

// Checks connection points from both sides: a source with two points fires events, and sinks write
// what they receive into a log the fixture owns. Fire_Ping walks the sinks of the ITestEvents
// point, each CSink adds a line, and the tests compare the log with the expected order. Actions
// run inside a sink test changes to the list, and the release of the source, in mid-delivery. The
// fixture owns the source, its two points and the sinks; a test that releases one of the first
// three early must null the member. The last test checks dispinterface delivery without a
// connection point.
struct ITestEvents : public IUnknown {
  STDMETHOD(Ping)(LONG n) = 0;

 protected:
  // Protected and non-virtual: a sink cannot be deleted through this interface, so its lifetime
  // stays with Release.
  ~ITestEvents() = default;
};
inline const IID IID_ITestEvents =
    MakeGuid(0x51A0E3C2, 0x0D4B, 0x4E8A, 0xB1, 0x7C, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x01);

}  // namespace comtest

// Ties the type to its IID for code that is given just the type, such as
// COM_INTERFACE_ENTRY(ITestEvents) in CSink.
LR_DECLARE_IID(comtest::ITestEvents, comtest::IID_ITestEvents);

namespace comtest {
namespace {

// A proxy of the shape the type-library generator writes.
template <class T>
class CProxyITestEvents : public IConnectionPointImpl<T, &IID_ITestEvents> {
 public:
  HRESULT Fire_Ping(LONG n) {
    // The cast from IUnknown holds because Advise accepts a sink only if it offers the point's
    // interface. Ping's result is dropped, so one sink's failure does not reach the others or the
    // caller.
    this->ForEachSink([&](IUnknown* sink) { static_cast<ITestEvents*>(sink)->Ping(n); });
    return S_OK;
  }
};

// Kept outside the object so that tests can still read it once the source is gone.
inline int g_sourcesDestroyed = 0;

// The order of entries in the connection point map matters: enumeration returns the ITestEvents
// point first and the property point second.
class CSource : public CComObjectRootEx<CComSingleThreadModel>,
                public IConnectionPointContainerImpl<CSource>,
                public CProxyITestEvents<CSource>,
                public IPropertyNotifySinkCP<CSource> {
 public:
  BEGIN_COM_MAP(CSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  BEGIN_CONNECTION_POINT_MAP(CSource)
    CONNECTION_POINT_ENTRY(IID_ITestEvents)
    CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
  END_CONNECTION_POINT_MAP()
  ~CSource() { ++g_sourcesDestroyed; }
};

// A sink of both interfaces that writes what it receives into a log and
// may run an action when pinged.
class CSink : public CComObjectRootEx<CComSingleThreadModel>,
              public ITestEvents,
              public IPropertyNotifySink {
 public:
  BEGIN_COM_MAP(CSink)
    COM_INTERFACE_ENTRY(ITestEvents)
    COM_INTERFACE_ENTRY(IPropertyNotifySink)
  END_COM_MAP()

  STDMETHOD(Ping)(LONG n) override {
    m_log->push_back(m_name + ":" + std::to_string(n));
    // Runs after the line is logged, so the log shows this sink even when the action disconnects
    // it.
    if (m_onPing) m_onPing();
    return E_FAIL;  // a failing sink does not stop the delivery
  }
  STDMETHOD(OnChanged)(DISPID id) override {
    m_log->push_back(m_name + " changed " + std::to_string(id));
    return S_OK;
  }
  STDMETHOD(OnRequestEdit)(DISPID id) override {
    m_log->push_back(m_name + " asked " + std::to_string(id));
    // S_FALSE is the refusal of an edit; it is a success code, so a SUCCEEDED test would not
    // notice it.
    return m_refuse ? S_FALSE : S_OK;
  }

  std::string m_name;
  // Borrowed from the fixture and set by NewSink; it must be in place before the first event,
  // because the handlers use it unchecked.
  std::vector<std::string>* m_log = nullptr;
  std::function<void()> m_onPing;
  bool m_refuse = false;
};

class ConnectionPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sourcesDestroyed = 0;
    ASSERT_EQ(CComObject<CSource>::CreateInstance(&source_), S_OK);
    // CreateInstance hands out the object with no reference counted, so this one is the fixture's
    // own.
    source_->AddRef();
    ASSERT_EQ(source_->FindConnectionPoint(IID_ITestEvents, &events_), S_OK);
    ASSERT_EQ(source_->FindConnectionPoint(IID_IPropertyNotifySink, &notify_), S_OK);
  }
  void TearDown() override {
    // The checks let a test release a member early and set it to null.
    if (events_) events_->Release();
    if (notify_) notify_->Release();
    if (source_) source_->Release();
    for (auto* sink : sinks_) sink->Release();
    // Live objects hold a lock on the module, so zero here shows that no source, sink or
    // enumerator has leaked.
    EXPECT_EQ(_Module.GetLockCount(), 0);
  }

  CSink* NewSink(const std::string& name) {
    CComObject<CSink>* sink = nullptr;
    EXPECT_EQ(CComObject<CSink>::CreateInstance(&sink), S_OK);
    sink->AddRef();
    sink->m_name = name;
    sink->m_log = &log_;
    // The fixture holds the one reference taken above until TearDown; callers get a borrowed
    // pointer.
    sinks_.push_back(sink);
    return sink;
  }
  DWORD Advise(IConnectionPoint* point, CSink* sink) {
    DWORD cookie = 0;
    // CSink inherits IUnknown along two paths, so a direct conversion would be ambiguous. Either
    // base would do, since the point asks the sink for the interface it needs.
    EXPECT_EQ(point->Advise(static_cast<ITestEvents*>(sink), &cookie), S_OK);
    return cookie;
  }
  std::vector<std::string> Fire(LONG n) {
    // Each call starts with an empty log, so the result holds the lines of this round alone.
    log_.clear();
    source_->Fire_Ping(n);
    return log_;
  }

  CComObject<CSource>* source_ = nullptr;
  IConnectionPoint* events_ = nullptr;
  IConnectionPoint* notify_ = nullptr;
  std::vector<CComObject<CSink>*> sinks_;
  std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

TEST_F(ConnectionPointTest, SinksGetEventsInAdvisingOrderAndUnadvisedSlotsStayEmpty) {
  CSink* a = NewSink("a");
  CSink* b = NewSink("b");
  CSink* c = NewSink("c");
  // Cookies are slot numbers counted from 1, which leaves 0 free to mean no connection.
  EXPECT_EQ(Advise(events_, a), 1u);
  EXPECT_EQ(Advise(events_, b), 2u);
  EXPECT_EQ(Advise(events_, c), 3u);
  EXPECT_EQ(Fire(1), (Log{"a:1", "b:1", "c:1"}));

  ASSERT_EQ(events_->Unadvise(2), S_OK);
  EXPECT_EQ(Fire(2), (Log{"a:2", "c:2"}));
  // A new sink takes a new slot at the end; the empty one is not reused.
  EXPECT_EQ(Advise(events_, b), 4u);
  // Delivery follows the slots: a in 1, nothing in 2, c in 3 and b, newly advised, in 4.
  EXPECT_EQ(Fire(3), (Log{"a:3", "c:3", "b:3"}));

  // The same sink twice is two connections.
  EXPECT_EQ(Advise(events_, a), 5u);
  EXPECT_EQ(Fire(4), (Log{"a:4", "c:4", "b:4", "a:4"}));
  // The other point has its own list.
  EXPECT_EQ(Advise(notify_, c), 1u);
}

TEST_F(ConnectionPointTest, BadCookiesAndSinksThatCannotConnect) {
  CSink* a = NewSink("a");
  ASSERT_EQ(Advise(events_, a), 1u);
  ASSERT_EQ(Advise(events_, a), 2u);
  ASSERT_EQ(events_->Unadvise(2), S_OK);
  // In turn: the reserved zero, a slot already emptied, the first number past the end, one far
  // past it and the largest DWORD, where careless index arithmetic would wrap.
  for (DWORD cookie : {0u, 2u, 3u, 99u, 0xFFFFFFFFu})
    EXPECT_EQ(events_->Unadvise(cookie), CONNECT_E_NOCONNECTION) << cookie;
  EXPECT_EQ(Fire(1), (Log{"a:1"}));

  // A sink without the point's interface.
  CComObject<CThing>* thing = nullptr;
  ASSERT_EQ(CComObject<CThing>::CreateInstance(&thing), S_OK);
  thing->AddRef();
  // A nonzero start makes it visible that a failed Advise resets the cookie.
  DWORD cookie = 77;
  EXPECT_EQ(events_->Advise(thing->GetUnknown(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  thing->Release();
  EXPECT_EQ(events_->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(events_->Advise(static_cast<ITestEvents*>(a), nullptr), E_POINTER);
  // The refused attempts left no slot behind, and the first connection still works.
  EXPECT_EQ(Fire(2), (Log{"a:2"}));
}

TEST_F(ConnectionPointTest, SinksMayUnadviseAndAdviseDuringDelivery) {
  CSink* a = NewSink("a");
  CSink* self = NewSink("self");
  CSink* c = NewSink("c");
  CSink* late = NewSink("late");
  Advise(events_, a);
  DWORD selfCookie = Advise(events_, self);
  Advise(events_, c);
  // "self" leaves, drops "c" (which still gets this round: the round was
  // fixed when it began) and brings in "late" (which waits for the next).
  self->m_onPing = [&] {
    EXPECT_EQ(events_->Unadvise(selfCookie), S_OK);
    // Slot 3 belongs to "c", as the three sinks were advised in order.
    EXPECT_EQ(events_->Unadvise(3), S_OK);
    Advise(events_, late);
    self->m_onPing = nullptr;
  };
  // Slots 2 and 3 are empty by the time "c" is reached, yet it is still called; "late" already
  // sits in slot 4 and is not.
  EXPECT_EQ(Fire(1), (Log{"a:1", "self:1", "c:1"}));
  EXPECT_EQ(Fire(2), (Log{"a:2", "late:2"}));
}

TEST_F(ConnectionPointTest, SinkMayReleaseTheSourceDuringDelivery) {
  CSink* a = NewSink("a");
  CSink* b = NewSink("b");
  Advise(events_, a);
  Advise(events_, b);
  // Points keep their object alive, so both must be released before the source's reference can be
  // the last.
  events_->Release();
  events_ = nullptr;
  notify_->Release();
  notify_ = nullptr;
  // "a" gives back the last reference on the source in the middle of the
  // delivery; "b" still gets the event and the source goes afterwards.
  CComObject<CSource>* source = source_;
  // Cleared because the sink, not TearDown, gives this reference back.
  source_ = nullptr;
  a->m_onPing = [&] {
    source->Release();
    // Delivery has to hold its own reference on the source; without it the object would be
    // destroyed here, under the running loop.
    EXPECT_EQ(g_sourcesDestroyed, 0);
  };
  log_.clear();
  source->Fire_Ping(7);
  EXPECT_EQ(log_, (Log{"a:7", "b:7"}));
  EXPECT_EQ(g_sourcesDestroyed, 1);
}

TEST_F(ConnectionPointTest, ContainerFindsAndListsItsPointsInMapOrder) {
  IID iid{};
  ASSERT_EQ(events_->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, IID_ITestEvents);
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(notify_->GetConnectionPointContainer(&container), S_OK);
  EXPECT_EQ(container, static_cast<IConnectionPointContainer*>(source_));
  container->Release();

  // A non-null start shows that a failed look-up clears the output.
  IConnectionPoint* p = reinterpret_cast<IConnectionPoint*>(0x1);
  EXPECT_EQ(source_->FindConnectionPoint(IID_IGamma, &p), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(p, nullptr);

  IEnumConnectionPoints* points = nullptr;
  ASSERT_EQ(source_->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* got[3] = {};
  ULONG fetched = 0;
  // Three are asked for and two exist, so Next delivers the two and answers S_FALSE.
  EXPECT_EQ(points->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], events_);
  EXPECT_EQ(got[1], notify_);
  // Next returns counted references, so each fetched point must be released.
  got[0]->Release();
  got[1]->Release();
  points->Release();

  // A point keeps its object alive.
  IConnectionPoint* kept = events_;
  // The fixture's reference moves to "kept"; clearing the member stops TearDown from releasing it
  // again.
  events_ = nullptr;
  notify_->Release();
  notify_ = nullptr;
  source_->Release();
  source_ = nullptr;
  EXPECT_EQ(g_sourcesDestroyed, 0);
  void* unk = nullptr;
  ASSERT_EQ(kept->QueryInterface(IID_IConnectionPoint, &unk), S_OK);
  EXPECT_EQ(unk, kept);
  // Balances the QueryInterface above; the reference in "kept" remains.
  kept->Release();
  // The point has an identity of its own and does not answer for its container, which is reached
  // through GetConnectionPointContainer instead.
  EXPECT_EQ(kept->QueryInterface(IID_IConnectionPointContainer, &unk), E_NOINTERFACE);
  // The last point reference goes, and the source with it.
  kept->Release();
  EXPECT_EQ(g_sourcesDestroyed, 1);
}

TEST_F(ConnectionPointTest, EnumConnectionsListsLiveSinksWithTheirCookies) {
  CSink* a = NewSink("a");
  CSink* b = NewSink("b");
  Advise(events_, a);
  Advise(events_, b);
  Advise(events_, a);
  ASSERT_EQ(events_->Unadvise(2), S_OK);

  IEnumConnections* en = nullptr;
  ASSERT_EQ(events_->EnumConnections(&en), S_OK);
  Advise(events_, b);  // after the snapshot: not listed

  CONNECTDATA cd[4] = {};
  ULONG fetched = 9;
  // The fetched count may be left out when exactly one item is asked for; with two, as tested
  // further down, null gives E_POINTER.
  ASSERT_EQ(en->Next(1, cd, nullptr), S_OK);
  EXPECT_EQ(cd[0].dwCookie, 1u);
  EXPECT_EQ(cd[0].pUnk, static_cast<ITestEvents*>(a));
  cd[0].pUnk->Release();

  IEnumConnections* clone = nullptr;
  ASSERT_EQ(en->Clone(&clone), S_OK);
  // The snapshot holds cookies 1 and 3. The first is already taken, so one of the four requested
  // is delivered.
  EXPECT_EQ(en->Next(4, cd, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(cd[0].dwCookie, 3u);
  cd[0].pUnk->Release();
  EXPECT_EQ(en->Next(1, cd, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(en->Next(2, cd, nullptr), E_POINTER);

  // The clone goes on from where the original was when it was made.
  ASSERT_EQ(clone->Next(1, cd, &fetched), S_OK);
  EXPECT_EQ(cd[0].dwCookie, 3u);
  cd[0].pUnk->Release();
  ASSERT_EQ(clone->Reset(), S_OK);
  // Two entries remain after Reset, so skipping five runs off the end; skipping one below
  // succeeds.
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  ASSERT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Skip(1), S_OK);
  clone->Release();
  en->Release();
}

TEST_F(ConnectionPointTest, PropertyNotificationsAndEditRequests) {
  CSink* a = NewSink("a");
  CSink* b = NewSink("b");
  CSink* c = NewSink("c");
  DWORD cookie = 0;
  for (CSink* s : {a, b, c}) ASSERT_EQ(notify_->Advise(static_cast<IPropertyNotifySink*>(s), &cookie), S_OK);

  EXPECT_EQ(source_->FireOnChanged(12), S_OK);
  EXPECT_EQ(log_, (Log{"a changed 12", "b changed 12", "c changed 12"}));

  log_.clear();
  EXPECT_EQ(source_->FireOnRequestEdit(5), S_OK);
  EXPECT_EQ(log_, (Log{"a asked 5", "b asked 5", "c asked 5"}));

  // One refusal is the answer; the sinks after it are not asked.
  b->m_refuse = true;
  log_.clear();
  // "b" answers S_FALSE, which becomes the overall answer before "c" is reached.
  EXPECT_EQ(source_->FireOnRequestEdit(6), S_FALSE);
  EXPECT_EQ(log_, (Log{"a asked 6", "b asked 6"}));
}

// A dispinterface sink that records how Invoke was called.
class RecordingDispatch final : public IDispatch {
 public:
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The test keeps this object on the stack, so the counts are fixed values and nothing is ever
  // deleted.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr) override {
    this->id = id;
    iid = riid;
    this->lcid = lcid;
    this->flags = flags;
    // Keeps the pointer itself so that the test can tell the caller's array from a copy.
    args = params->rgvarg;
    count = params->cArgs;
    named = params->cNamedArgs;
    namedIds = params->rgdispidNamedArgs;
    noOut = result == nullptr && excep == nullptr && argErr == nullptr;
    // Skipped for an empty call, where there is no first argument to write to.
    if (count > 0) params->rgvarg[0].lVal = 99;  // a by-value change the caller may see
    return DISP_E_MEMBERNOTFOUND;
  }

  DISPID id = 0;
  IID iid{};
  LCID lcid = 0;
  WORD flags = 0;
  VARIANTARG* args = nullptr;
  // Here and in namedIds the starting values differ from what the test expects, so a match shows
  // that Invoke has stored them.
  UINT count = 0, named = 9;
  DISPID* namedIds = reinterpret_cast<DISPID*>(0x1);
  bool noOut = false;
};

TEST(InvokeDispSink, CallsInvokeAsEventsAreDelivered) {
  RecordingDispatch sink;
  VARIANTARG args[2];
  args[0].vt = VT_I4;
  // Position 0 is the last argument, as DISPPARAMS orders them.
  args[0].lVal = 2;  // the last argument
  args[1].vt = VT_I4;
  args[1].lVal = 1;
  // The sink's own failure code comes back unchanged.
  EXPECT_EQ(lr::InvokeDispSink(&sink, 0x60020003, args, 2), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(sink.id, 0x60020003);
  EXPECT_EQ(sink.iid, IID_NULL);
  EXPECT_EQ(sink.lcid, LOCALE_USER_DEFAULT);
  EXPECT_EQ(sink.flags, DISPATCH_METHOD);
  EXPECT_EQ(sink.args, args);
  EXPECT_EQ(sink.count, 2u);
  EXPECT_EQ(sink.named, 0u);
  EXPECT_EQ(sink.namedIds, nullptr);
  EXPECT_TRUE(sink.noOut);
  // The sink wrote 99 over the 2, which shows that it worked on the caller's array.
  EXPECT_EQ(args[0].lVal, 99);

  EXPECT_EQ(lr::InvokeDispSink(&sink, 1, nullptr, 0), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(sink.count, 0u);
  EXPECT_EQ(lr::InvokeDispSink(nullptr, 1, nullptr, 0), E_POINTER);
}

}  // namespace
}  // namespace comtest
