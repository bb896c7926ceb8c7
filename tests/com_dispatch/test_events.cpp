// Events through the generated proxies: a dispinterface sink gets Invoke
// with the arguments in reverse order, a vtable sink gets direct calls, and
// by-reference arguments reach the caller.
#include <gtest/gtest.h>

#include <functional>

#include "com/connpt.h"
#include "widget.h"

namespace {

// An event source with both connection points.
class Source final : public IConnectionPointContainerImpl<Source>,
                     public CProxyDWidgetEvents<Source>,
                     public CProxyIWidgetEvents<Source> {
 public:
  // Both IIDs give the same pointer, which GetUnknown returns as well, so the object has one
  // identity. Any other IID sets *ppv to null, as COM requires on failure.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IConnectionPointContainer) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because refs is gone once the object has deleted itself.
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  IUnknown* GetUnknown() { return static_cast<IConnectionPointContainer*>(this); }
  // The tests start no threads, so there is nothing to guard.
  void Lock() {}
  void Unlock() {}

  // FindConnectionPoint looks up the IIDs listed here. The Advise and Unadvise helpers below
  // depend on both entries.
  BEGIN_CONNECTION_POINT_MAP(Source)
    CONNECTION_POINT_ENTRY(DIID_DWidgetEvents)
    CONNECTION_POINT_ENTRY(IID_IWidgetEvents)
  END_CONNECTION_POINT_MAP()

  ULONG refs = 1;
};

// A vtable sink; its IDispatch side runs over the generated invoker.
class VtableSink final : public TestObject<IDispatchImpl<IWidgetEvents>, IWidgetEvents,
                                           &IID_IDispatch, &IID_IWidgetEvents> {
 public:
  STDMETHODIMP Changed(BSTR Id, IDispatch* Obj) override {
    log += u"vtable:" + Str(Id) + u";";
    // Borrowed without AddRef, so it may only be used while the caller keeps the object alive.
    lastObj = Obj;
    // Called after the log is written, because the callback may unadvise this sink and so drop a
    // reference to it.
    if (onChanged) onChanged();
    return S_OK;
  }
  STDMETHODIMP Changing(BSTR Id, VARIANT* Value, VARIANT* Cancel) override {
    log += u"vtable-changing:" + Str(Id) + u";";
    seenValue = Value;
    // Written without clearing first, so the caller must pass a Cancel that owns nothing, such as
    // an empty VARIANT.
    Cancel->vt = VT_BOOL;
    Cancel->boolVal = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHODIMP Moved(LONG x, WidgetShape shape, IWidget*) override {
    movedX = x;
    movedShape = shape;
    return S_OK;
  }
  std::u16string log;
  IDispatch* lastObj = nullptr;
  VARIANT* seenValue = nullptr;
  LONG movedX = 0;
  WidgetShape movedShape = Shape_Round;
  std::function<void()> onChanged;

 private:
  // Private, so a sink cannot live on the stack or be deleted by a test. It goes away through
  // Release.
  ~VtableSink() override = default;
};

// Connects sink and returns the cookie that Unadvise needs. The connection point keeps its own
// reference to the sink, so a test may release its own straight afterwards. This helper uses
// EXPECT because ASSERT works only in functions returning void.
DWORD Advise(Source* src, REFIID iid, IUnknown* sink) {
  IConnectionPoint* cp = nullptr;
  EXPECT_EQ(src->FindConnectionPoint(iid, &cp), S_OK);
  DWORD cookie = 0;
  EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
  cp->Release();
  return cookie;
}

void Unadvise(Source* src, REFIID iid, DWORD cookie) {
  IConnectionPoint* cp = nullptr;
  ASSERT_EQ(src->FindConnectionPoint(iid, &cp), S_OK);
  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
  cp->Release();
}

class EventsTest : public ::testing::Test {
 protected:
  // A result of 0 proves that neither the proxies nor the connection points kept a reference to
  // the source. Sinks that are still connected are let go here, after the test body has ended.
  void TearDown() override { EXPECT_EQ(src->Release(), 0u); }
  Source* src = new Source;
};

TEST_F(EventsTest, DispinterfaceSinkGetsInvokeWithReversedArguments) {
  Widget* w = new Widget;
  BSTR id = SysAllocString(u"tables!t1");
  std::vector<VARIANT> seen;
  DISPID seenId = 0;
  IDispatch* sink = nullptr;
  ASSERT_EQ(lr::CreateDispSink(DIID_DWidgetEvents,
                               [&](DISPID d, DISPPARAMS* dp, VARIANT* result) {
                                 seenId = d;
                                 EXPECT_EQ(dp->cNamedArgs, 0u);
                                 EXPECT_EQ(result, nullptr);
                                 for (UINT i = 0; i < dp->cArgs; ++i) {
                                   // The arguments are only valid during the call, so each is
                                   // copied. The copies own strings and references, and the test
                                   // must clear them before it can expect the widget's count to
                                   // reach 0.
                                   VARIANT copy;
                                   VariantInit(&copy);
                                   VariantCopy(&copy, &dp->rgvarg[i]);
                                   seen.push_back(copy);
                                 }
                                 return S_OK;
                               },
                               &sink),
            S_OK);
  Advise(src, DIID_DWidgetEvents, sink);
  // Both proxy bases have methods of the same names, so the call must say which one it means.
  src->CProxyDWidgetEvents<Source>::Fire_Moved(7, Shape_Star, w);
  EXPECT_EQ(seenId, 0x60020002);
  ASSERT_EQ(seen.size(), 3u);
  // Moved(x, shape, obj) arrives as obj, shape, x, so x = 7 is in rgvarg[2]. The enum travels as
  // VT_I4.
  EXPECT_EQ(seen[0].vt, VT_DISPATCH);  // the last argument first
  EXPECT_EQ(seen[0].pdispVal, w->Disp());
  EXPECT_EQ(seen[1].vt, VT_I4);
  EXPECT_EQ(seen[1].lVal, Shape_Star);
  EXPECT_EQ(seen[2].vt, VT_I4);
  EXPECT_EQ(seen[2].lVal, 7);
  for (auto& v : seen) VariantClear(&v);
  seen.clear();

  src->CProxyDWidgetEvents<Source>::Fire_Changed(id, nullptr);
  // Changed has two arguments: the null object comes first in seen and the id second.
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[1].vt, VT_BSTR);
  EXPECT_EQ(Str(seen[1].bstrVal), u"tables!t1");
  for (auto& v : seen) VariantClear(&v);
  SysFreeString(id);
  sink->Release();
  EXPECT_EQ(w->Release(), 0u);
}

TEST_F(EventsTest, InOutArgumentsReachTheCallerThroughBothKindsOfSink) {
  // The dispinterface sink replaces Value; the vtable sink after it sees
  // the new Value in the caller's own VARIANT and sets Cancel.
  IDispatch* dsink = nullptr;
  ASSERT_EQ(lr::CreateDispSink(DIID_DWidgetEvents,
                               [&](DISPID, DISPPARAMS* dp, VARIANT*) {
                                 // Changing(Id, Value, Cancel) is reversed, so Cancel is at 0,
                                 // Value at 1 and Id at 2.
                                 EXPECT_EQ(dp->rgvarg[1].vt, VT_BYREF | VT_VARIANT);
                                 VARIANT* value = dp->rgvarg[1].pvarVal;
                                 // Frees the caller's "old" string. Overwriting vt and lVal alone
                                 // would leak it.
                                 VariantClear(value);
                                 value->vt = VT_I4;
                                 value->lVal = 99;
                                 return S_OK;
                               },
                               &dsink),
            S_OK);
  auto* vsink = new VtableSink;
  Advise(src, DIID_DWidgetEvents, dsink);
  Advise(src, IID_IWidgetEvents, static_cast<IWidgetEvents*>(vsink));

  VARIANT value = VBstr(u"old"), cancel;
  VariantInit(&cancel);
  BSTR id = SysAllocString(u"x");
  // The order matters: the dispinterface sink has to replace Value before the vtable sink is
  // called.
  src->CProxyDWidgetEvents<Source>::Fire_Changing(id, &value, &cancel);
  src->CProxyIWidgetEvents<Source>::Fire_Changing(id, &value, &cancel);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 99);
  // The same address, not merely an equal value: the proxy passes the caller's VARIANT on without
  // a copy.
  EXPECT_EQ(vsink->seenValue, &value);
  EXPECT_EQ(cancel.vt, VT_BOOL);
  EXPECT_EQ(cancel.boolVal, VARIANT_TRUE);
  EXPECT_EQ(vsink->log, u"vtable-changing:x;");
  SysFreeString(id);
  dsink->Release();
  vsink->Release();
}

TEST_F(EventsTest, SinkThatUnadvisesItselfDuringDeliveryDoesNotStopTheOthers) {
  auto* first = new VtableSink;
  auto* second = new VtableSink;
  DWORD c1 = Advise(src, IID_IWidgetEvents, static_cast<IWidgetEvents*>(first));
  Advise(src, IID_IWidgetEvents, static_cast<IWidgetEvents*>(second));
  // c1 is captured by reference and has its value before the first event is fired.
  first->onChanged = [&] { Unadvise(src, IID_IWidgetEvents, c1); };
  first->Release();  // the connection point holds the only reference now

  BSTR id = SysAllocString(u"a");
  // first disconnects itself while the event is being delivered. The proxy must keep it alive
  // until its Changed returns and must still reach second. From here on the test may not touch
  // first.
  src->CProxyIWidgetEvents<Source>::Fire_Changed(id, nullptr);
  EXPECT_EQ(second->log, u"vtable:a;");
  src->CProxyIWidgetEvents<Source>::Fire_Changed(id, nullptr);
  // The second event adds one more entry, so the removal neither skipped second nor called it
  // twice.
  EXPECT_EQ(second->log, u"vtable:a;vtable:a;");
  SysFreeString(id);
  second->Release();
}

TEST_F(EventsTest, VtableSinkAlsoAnswersLateBoundCalls) {
  // IWidgetEvents derives from IDispatch without being dual: the generated
  // invoker still serves its IDispatch side.
  auto* sink = new VtableSink;
  Call c;
  // Arguments are added in declared order. The text "10" is converted to the enum value
  // Shape_Star.
  c.Arg(VI4(3)).Arg(VBstr(u"10")).Arg(VDisp(nullptr));
  ASSERT_EQ(c.Run(sink, 0x60020002, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(sink->movedX, 3);
  EXPECT_EQ(sink->movedShape, Shape_Star);
  // This sink was never advised, so the test holds the only reference and late-bound calls must
  // not have kept one.
  EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace
