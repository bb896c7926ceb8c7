/*
 * Checks how CComPtr, CComQIPtr and lr::com_ptr count references, by watching the public refs
 * counter of a Fake. The fixture holds one reference itself, so each smart pointer on the object
 * shows up as one more, and TearDown expects the count to be back at 1. For a missing interface
 * the CCom classes give an HRESULT or a null pointer, while lr::com_ptr throws.
 */
#include <gtest/gtest.h>

#include "com/com.h"
#include "fake.h"

namespace {

// A fixture object with one reference held by the test.
class SmartPointer : public ::testing::Test {
 protected:
  // A new Fake already counts 1, which is the test's own reference.
  void SetUp() override { obj = new Fake(7); }
  void TearDown() override {
    // The test body's locals are destroyed before TearDown runs, so only the fixture's reference
    // may remain.
    EXPECT_EQ(obj->refs, 1u) << "a smart pointer leaked or over-released";
    obj->Release();
  }
  IFake* itf() { return obj; }
  Fake* obj = nullptr;
};

TEST_F(SmartPointer, CComPtrCountsReferences) {
  {
    CComPtr<IFake> a(itf());
    EXPECT_EQ(obj->refs, 2u);
    CComPtr<IFake> b = a;
    EXPECT_EQ(obj->refs, 3u);
    // A move hands over the reference: the test, a and c make 3, and b is null.
    CComPtr<IFake> c = std::move(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(obj->refs, 3u);
    c = a;  // same object: no change
    EXPECT_EQ(obj->refs, 3u);
    c = nullptr;
    EXPECT_EQ(obj->refs, 2u);
    EXPECT_TRUE(a == itf());
    EXPECT_TRUE(!c);
    LONG v = 0;
    a->Get(&v);
    EXPECT_EQ(v, 7);

    // out is a raw pointer carrying its own reference. Attach takes it over without counting
    // again, and after Detach it must be released by hand.
    IFake* out = nullptr;
    EXPECT_EQ(a.CopyTo(&out), S_OK);
    EXPECT_EQ(obj->refs, 3u);
    c.Attach(out);  // takes that reference
    EXPECT_EQ(obj->refs, 3u);
    IFake* raw = c.Detach();
    EXPECT_EQ(c, nullptr);
    raw->Release();
  }
  CComPtr<IFake> self(itf());
  self = self.p;  // self assignment keeps the object alive
  EXPECT_EQ(obj->refs, 2u);
}

TEST_F(SmartPointer, OutParameterAndQueryInterface) {
  CComPtr<IFake> a(itf());
  CComPtr<ISupportErrorInfo> sei;
  EXPECT_EQ(a.QueryInterface(&sei), S_OK);
  ASSERT_TRUE(sei != nullptr);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IFake), S_OK);
  CComPtr<IStream> none;
  EXPECT_EQ(a.QueryInterface(&none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // a and sei point at different base subobjects of one Fake, so the comparison has to go through
  // IUnknown.
  EXPECT_TRUE(a.IsEqualObject(sei));

  CComPtr<IUnknown> unk;
  EXPECT_EQ(itf()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  // The test, a, sei and unk make 4; the failed query for IStream added nothing.
  EXPECT_EQ(obj->refs, 4u);
}

TEST_F(SmartPointer, CComQIPtrAsksOnConstructionAndAssignment) {
  CComPtr<IUnknown> unk(static_cast<IUnknown*>(itf()));
  CComQIPtr<IFake> f(unk.p);
  EXPECT_TRUE(f == itf());
  CComQIPtr<ISupportErrorInfo> sei(f);
  EXPECT_TRUE(sei != nullptr);
  CComQIPtr<IStream> none(unk.p);
  EXPECT_TRUE(none == nullptr);
  // The new query's reference replaces the old one, so sei still counts once in the total of 4
  // below.
  sei = unk.p;
  EXPECT_TRUE(sei != nullptr);
  none = unk;  // still nothing, and nothing leaked
  EXPECT_TRUE(none == nullptr);
  EXPECT_EQ(obj->refs, 4u);
}

TEST_F(SmartPointer, ComPtrThrowsOnMissingInterface) {
  lr::com_ptr<IFake> f(itf());
  EXPECT_EQ(obj->refs, 2u);
  lr::com_ptr<ISupportErrorInfo> sei(f);  // QI
  EXPECT_TRUE(sei);
  EXPECT_EQ(obj->refs, 3u);
  try {
    lr::com_ptr<IStream> s(f);
    FAIL() << "no throw";
  } catch (const lr::com_error& e) {
    EXPECT_EQ(e.Error(), E_NOINTERFACE);
  }
  EXPECT_EQ(obj->refs, 3u);
  lr::com_ptr<IStream> none;
  try {
    // The arrow operator throws on a null pointer before any call is made.
    none->Commit(0);
    FAIL() << "no throw";
  } catch (const lr::com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
  // Starts non-null, so the check below proves that the failed query cleared it.
  IStream* out = reinterpret_cast<IStream*>(1);
  EXPECT_THROW(f.QueryInterface(&out), lr::com_error);
  EXPECT_EQ(out, nullptr);
  lr::com_ptr<IFake> null(static_cast<IUnknown*>(nullptr));  // null stays null
  EXPECT_FALSE(null);

  // & releases what the pointer held, for [out] use.
  IFake** slot = &f;
  // Taking the address already dropped f's reference: 3 becomes 2, the test's and sei's.
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(obj->refs, 2u);
}

TEST(ComPtrCreate, UnknownClassThrowsWithItsHresult) {
  const CLSID nowhere = MakeGuid(0x6A1E0FFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  lr::com_ptr<IFake> p;
  try {
    p.CreateInstance(nowhere);
    FAIL() << "no throw";
  } catch (const lr::com_error& e) {
    EXPECT_TRUE(FAILED(e.Error()));
  }
  CComPtr<IFake> c;
  EXPECT_TRUE(FAILED(c.CoCreateInstance(nowhere)));
  EXPECT_TRUE(FAILED(c.CoCreateInstance(u"No.Such.ProgID")));
  EXPECT_EQ(c, nullptr);
}

}  // namespace
