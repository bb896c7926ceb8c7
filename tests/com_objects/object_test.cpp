// Object templates: interface maps, construction and release, the module
// lock, aggregation and the class factory.
#include <gtest/gtest.h>

#include "things.h"

// These tests check the reference counts, identity and error results of the object templates
// through two pieces of shared state: the lock count of the global _Module and the g_things log.
// ObjectTest demands a lock count of zero before and after each test, so an unbalanced reference
// fails the test that caused it. CInner and COuter form an aggregate whose parts count references
// together. ModuleTest adds an object map to the same module, which lets the class factory tests
// create CThing by its class id.
LR_DEFINE_MODULE(CComModule, _Module);

namespace comtest {
namespace {

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This also clears the switches that tests set to steer FinalConstruct, so a forced failure
    // can't spill into the next test.
    g_things = ThingLog{};
    ASSERT_EQ(_Module.GetLockCount(), 0);
  }
  void TearDown() override { EXPECT_EQ(_Module.GetLockCount(), 0) << "an object outlived its test"; }

  // A new CThing with one reference.
  static CComObject<CThing>* NewThing() {
    CComObject<CThing>* p = nullptr;
    EXPECT_EQ(CComObject<CThing>::CreateInstance(&p), S_OK);
    // CreateInstance hands out an object with no reference counted yet. This AddRef makes the
    // caller the owner, so one Release brings the count to 0 and destroys it.
    if (p) p->AddRef();
    return p;
  }
};

TEST_F(ObjectTest, QueryInterfaceFollowsTheMap) {
  CComObject<CThing>* thing = NewThing();
  ASSERT_NE(thing, nullptr);
  IUnknown* unk = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);

  struct Case {
    const IID* iid;
    void* expected;
  };
  // Each cast names the base whose address the map must return. IBase is reached through IBeta, so
  // its expected address is that of the IBeta part.
  const Case cases[] = {
      {&IID_IAlpha, static_cast<IAlpha*>(thing)},
      {&IID_IBeta, static_cast<IBeta*>(thing)},
      {&IID_IBase, static_cast<IBase*>(static_cast<IBeta*>(thing))},
      {&IID_IAlphaAlias, static_cast<IAlpha*>(thing)},
  };
  for (const auto& c : cases) {
    void* p = nullptr;
    ASSERT_EQ(thing->QueryInterface(*c.iid, &p), S_OK);
    EXPECT_EQ(p, c.expected);
    // Every interface leads back to one identity.
    IUnknown* again = nullptr;
    ASSERT_EQ(static_cast<IUnknown*>(p)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, unk);
    // Both references taken in this round go back here. A leftover one would keep the final
    // Release from reaching 0.
    again->Release();
    static_cast<IUnknown*>(p)->Release();
  }
  EXPECT_EQ(unk, static_cast<IUnknown*>(static_cast<IAlpha*>(thing)));  // the first entry

  // Starting from a non-null value proves that a failed query writes null itself.
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(thing->QueryInterface(IID_IGamma, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(thing->QueryInterface(IID_IAlpha, nullptr), E_POINTER);

  // unk is the second of two references. Once it is gone, the Release of thing returns 0 and the
  // destructor runs.
  unk->Release();
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_EQ(g_things.destroyed, 1);
}

TEST_F(ObjectTest, ObjectHoldsTheModuleLockUntilItsLastRelease) {
  CComObject<CThing>* a = NewThing();
  CComObject<CThing>* b = NewThing();
  EXPECT_EQ(_Module.GetLockCount(), 2);
  // The lock counts objects, not references: a goes to 2 references and back to 1 while the lock
  // count stays at 2.
  a->AddRef();
  EXPECT_EQ(a->Release(), 1u);
  EXPECT_EQ(_Module.GetLockCount(), 2);
  a->Release();
  EXPECT_EQ(_Module.GetLockCount(), 1);
  b->Release();
  EXPECT_EQ(_Module.GetLockCount(), 0);
  EXPECT_EQ(g_things.finalConstructs, 2);
  EXPECT_EQ(g_things.finalReleases, 2);
  EXPECT_EQ(g_things.destroyed, 2);
}

TEST_F(ObjectTest, FailedFinalConstructLeavesNothing) {
  g_things.failFinalConstruct = E_OUTOFMEMORY;
  CComObject<CThing>* p = reinterpret_cast<CComObject<CThing>*>(0x1);
  EXPECT_EQ(CComObject<CThing>::CreateInstance(&p), E_OUTOFMEMORY);
  EXPECT_EQ(p, nullptr);

  // The creator is the second way to make an object, and it must clean up like CreateInstance. One
  // object dies per attempt, so destroyed reaches 2 and no lock remains.
  void* itf = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CThing::_CreatorClass::CreateInstance(nullptr, IID_IAlpha, &itf), E_OUTOFMEMORY);
  EXPECT_EQ(itf, nullptr);
  EXPECT_EQ(g_things.destroyed, 2);
  EXPECT_EQ(_Module.GetLockCount(), 0);
}

TEST_F(ObjectTest, FinalConstructMayHandOutAndTakeBackItself) {
  // With this switch the count can rise and fall back during FinalConstruct. That fall must not
  // destroy the object, so destroyed is still 0 when NewThing returns.
  g_things.selfReference = true;
  CComObject<CThing>* thing = NewThing();
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(g_things.destroyed, 0);
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_EQ(g_things.destroyed, 1);

  // And through the creator, asking for an interface the map lacks: the
  // object goes, nothing leaks.
  void* itf = nullptr;
  EXPECT_EQ(CThing::_CreatorClass::CreateInstance(nullptr, IID_IGamma, &itf), E_NOINTERFACE);
  EXPECT_EQ(g_things.destroyed, 2);
}

// ---------------------------------------------------------------------------
// Aggregation: an outer object holds an inner CInner, whose IBeta it hands
// out as its own.
// ---------------------------------------------------------------------------
inline int g_innerDestroyed = 0;

class CInner : public CComObjectRootEx<CComSingleThreadModel>, public IBeta {
 public:
  BEGIN_COM_MAP(CInner)
    COM_INTERFACE_ENTRY(IBeta)
  END_COM_MAP()
  ~CInner() { ++g_innerDestroyed; }
  // Returns 2 where COuter returns 1, so a caller can tell which object answered.
  STDMETHOD(Which)(int* which) override {
    *which = 2;
    return S_OK;
  }
};

// Owns the inner object from FinalConstruct to FinalRelease. The map passes requests for IBeta on
// to m_inner, so the inner object must exist before anyone asks for that interface.
class COuter : public CComObjectRootEx<CComSingleThreadModel>, public IAlpha {
 public:
  BEGIN_COM_MAP(COuter)
    COM_INTERFACE_ENTRY(IAlpha)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IBeta, m_inner)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    // Passing GetUnknown() makes the outer object the controlling unknown. COM lets an aggregated
    // object be created only through IID_IUnknown, because that pointer alone controls the inner
    // object's own lifetime.
    return CComCreator<CComAggObject<CInner>>::CreateInstance(GetUnknown(), IID_IUnknown,
                                                              reinterpret_cast<void**>(&m_inner));
  }
  void FinalRelease() {
    // The test for null covers an outer object whose inner one was never made.
    if (m_inner) m_inner->Release();
  }
  STDMETHOD(Which)(int* which) override {
    *which = 1;
    return S_OK;
  }

  IUnknown* m_inner = nullptr;
};

TEST_F(ObjectTest, AggregatedInnerObjectSpeaksForTheOuterOne) {
  g_innerDestroyed = 0;
  CComObject<COuter>* outer = nullptr;
  ASSERT_EQ(CComObject<COuter>::CreateInstance(&outer), S_OK);
  outer->AddRef();
  EXPECT_EQ(_Module.GetLockCount(), 2);  // outer and inner

  IBeta* beta = nullptr;
  ASSERT_EQ(outer->QueryInterface(IID_IBeta, reinterpret_cast<void**>(&beta)), S_OK);
  int which = 0;
  beta->Which(&which);
  EXPECT_EQ(which, 2);

  // The inner interface answers for the outer object: same identity, the
  // outer's interfaces, the outer's reference count.
  IUnknown* unk = nullptr;
  ASSERT_EQ(beta->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(unk, outer->GetUnknown());
  unk->Release();
  IAlpha* alpha = nullptr;
  ASSERT_EQ(beta->QueryInterface(IID_IAlpha, reinterpret_cast<void**>(&alpha)), S_OK);
  alpha->Which(&which);
  EXPECT_EQ(which, 1);
  alpha->Release();

  // Two references exist here, one from AddRef and one from beta. Releasing outer leaves 1, and
  // releasing beta ends the outer object, whose FinalRelease then frees the inner one.
  EXPECT_EQ(outer->Release(), 1u);  // beta still holds the outer object
  EXPECT_EQ(g_innerDestroyed, 0);
  EXPECT_EQ(beta->Release(), 0u);
  EXPECT_EQ(g_innerDestroyed, 1);
}

// ---------------------------------------------------------------------------
// Module object and class factory
// ---------------------------------------------------------------------------
BEGIN_OBJECT_MAP(TestObjectMap)
  OBJECT_ENTRY(CLSID_Thing, CThing)
END_OBJECT_MAP()

class ModuleTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    _Module.Init(TestObjectMap, nullptr);
  }
  void TearDown() override {
    _Module.Term();
    // _Module lives on after the test, so the map is unhooked to keep it from later tests.
    _Module.m_pObjMap = nullptr;
    ObjectTest::TearDown();
  }
};

TEST_F(ModuleTest, ClassFactoryIsMadeOnceAndHoldsNoLock) {
  IClassFactory* first = nullptr;
  IClassFactory* second = nullptr;
  ASSERT_EQ(_Module.GetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(_Module.GetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(first, second);
  // Two factory references are held here, yet the count is 0. If class factories counted as locks,
  // a library could never unload while its factory was kept.
  EXPECT_EQ(_Module.GetLockCount(), 0);

  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(_Module.GetClassObject(CLSID_Thing, IID_IGamma, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // An interface id stands in for a class id that the map doesn't list.
  EXPECT_EQ(_Module.GetClassObject(IID_IAlpha, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(_Module.GetClassObject(CLSID_Thing, IID_IClassFactory, nullptr), E_POINTER);

  // LockServer is the explicit way for a client to keep the module loaded without holding an
  // object.
  ASSERT_EQ(first->LockServer(TRUE), S_OK);
  EXPECT_EQ(_Module.GetLockCount(), 1);
  ASSERT_EQ(first->LockServer(FALSE), S_OK);
  EXPECT_EQ(_Module.GetLockCount(), 0);
  first->Release();
  second->Release();
}

TEST_F(ModuleTest, ClassFactoryCreatesAndRefusesAggregation) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(_Module.GetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

  IAlpha* alpha = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IAlpha, reinterpret_cast<void**>(&alpha)), S_OK);
  EXPECT_EQ(_Module.GetLockCount(), 1);
  alpha->Release();

  IUnknown* outer = factory;  // any unknown will do as the would-be outer object
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IAlpha, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // IID_IUnknown is what a real aggregator has to ask for, so the refusal here comes from the
  // class and not from the choice of interface.
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IAlpha, nullptr), E_POINTER);
  // Only the first call constructed an object. The two refused aggregations and the null result
  // pointer were turned away before FinalConstruct.
  EXPECT_EQ(g_things.finalConstructs, 1);
  factory->Release();
}

}  // namespace
}  // namespace comtest
