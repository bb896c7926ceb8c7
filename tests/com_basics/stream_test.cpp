/*
 * Checks memory and file streams, the global memory blocks beneath them, and the forms written on
 * top: length-prefixed strings, variants, objects preceded by their class id, and an in-memory
 * storage. The tests write through IStream and inspect the result with Size and ReadAll. Each
 * stream keeps a position from which the next read or write starts, and ReadAll leaves it at the
 * end, so the tests seek back to 0 before loading anything. Loading objects also needs the class
 * factory that the Persistence fixture registers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "com/com.h"
#include "fake.h"

namespace {

// Signed, because Seek offsets may point backwards.
LARGE_INTEGER Li(LONGLONG v) {
  LARGE_INTEGER l;
  l.QuadPart = v;
  return l;
}
// The unsigned counterpart, for sizes and byte counts.
ULARGE_INTEGER Uli(ULONGLONG v) {
  ULARGE_INTEGER l;
  l.QuadPart = v;
  return l;
}
// STATFLAG_NONAME leaves the name out, so there is no string to free. The stream's position is not
// touched.
ULONGLONG Size(IStream* s) {
  STATSTG st;
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  return st.cbSize.QuadPart;
}
std::string ReadAll(IStream* s) {
  // Reads from the start wherever the stream stood, and leaves the position at the end. Some tests
  // rely on that for the write that follows.
  s->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  std::string out;
  // Deliberately small, so longer contents take several reads: 9 bytes arrive as 7 and 2, and then
  // a read of 0 ends the loop.
  char buf[7];
  ULONG n = 0;
  while (SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n) out.append(buf, n);
  return out;
}

TEST(GlobalMemory, MovableBlockLifeCycle) {
  // GHND asks for a movable block filled with zeros, which the check of the three bytes below
  // depends on.
  HGLOBAL h = GlobalAlloc(GHND, 3);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 3u);
  char* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // The handle of a movable block is not its address; only GlobalLock gives that.
  EXPECT_NE(static_cast<void*>(p), static_cast<void*>(h));
  EXPECT_EQ(p[0] | p[1] | p[2], 0);
  std::memcpy(p, "abc", 3);
  // FALSE is the good result here: it says that the lock count has dropped to zero.
  EXPECT_FALSE(GlobalUnlock(h));
  // Zero filling concerns the added bytes only, so "abc" stays and bytes 3 to 999 are 0.
  h = GlobalReAlloc(h, 1000, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 1000u);
  // The block may have moved while growing, so the old address must not be used again.
  p = static_cast<char*>(GlobalLock(h));
  EXPECT_EQ(std::string(p, 3), "abc");
  EXPECT_EQ(p[999], 0);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
  // A freed handle is refused, not followed.
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(h), h);
}

TEST(MemoryStream, WriteSeekReadAndGrow) {
  CComPtr<IStream> s;
  // With a null handle the stream allocates its own block, and TRUE makes it free that block on
  // the last release.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  EXPECT_EQ(Size(s), 0u);
  ULONG n = 0;
  EXPECT_EQ(s->Write("hello", 5, &n), S_OK);
  EXPECT_EQ(n, 5u);
  ULARGE_INTEGER pos;
  EXPECT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 5u);

  // Reading at the end gives nothing, successfully.
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 0u);

  // Seeking past the end is allowed; writing there fills the gap with zeros.
  EXPECT_EQ(s->Seek(Li(3), STREAM_SEEK_END, &pos), S_OK);
  // 5 + 3 = 8, while the size stays 5: moving the position alone does not grow the stream.
  EXPECT_EQ(pos.QuadPart, 8u);
  EXPECT_EQ(Size(s), 5u);
  EXPECT_EQ(s->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 0u);
  // The byte lands at offset 8, which makes the size 9 and turns offsets 5 to 7 into zeros.
  EXPECT_EQ(s->Write("!", 1, nullptr), S_OK);
  EXPECT_EQ(ReadAll(s), std::string("hello\0\0\0!", 9));

  // A position before the start is refused, and so is an origin that is none of the three known
  // ones.
  EXPECT_EQ(s->Seek(Li(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Li(0), 7, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
}

TEST(MemoryStream, SetSizeKeepsPositionAndZeroFills) {
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  s->Write("abcdef", 6, nullptr);
  EXPECT_EQ(s->SetSize(Uli(2)), S_OK);
  EXPECT_EQ(ReadAll(s), "ab");
  // Growing again must show zeros, not the "cd" that was cut off a moment ago.
  EXPECT_EQ(s->SetSize(Uli(4)), S_OK);
  EXPECT_EQ(ReadAll(s), std::string("ab\0\0", 4));
  ULARGE_INTEGER pos;
  s->Seek(Li(0), STREAM_SEEK_CUR, &pos);
  // ReadAll left the position at 4. Shrinking to 1 keeps it there, now past the end.
  EXPECT_EQ(s->SetSize(Uli(1)), S_OK);
  ULARGE_INTEGER after;
  s->Seek(Li(0), STREAM_SEEK_CUR, &after);
  EXPECT_EQ(after.QuadPart, pos.QuadPart);
}

TEST(MemoryStream, CloneSharesBytesButNotPosition) {
  CComPtr<IStream> s, c;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  s->Write("abc", 3, nullptr);
  ASSERT_EQ(s->Clone(&c), S_OK);
  ULARGE_INTEGER pos;
  c->Seek(Li(0), STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(pos.QuadPart, 3u);  // starts where the original was
  // The clone writes at its own position 3 and moves to 5. The original stays at 3 but sees all
  // five bytes.
  c->Write("de", 2, nullptr);
  s->Seek(Li(0), STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(pos.QuadPart, 3u);
  EXPECT_EQ(ReadAll(s), "abcde");
  s.Release();  // the block lives on with the clone
  EXPECT_EQ(ReadAll(c), "abcde");

  // CopyTo onto its own clone.
  CComPtr<IStream> c2;
  // c stands at 5 after ReadAll and c2 starts there too. Only c is rewound, so the copy reads from
  // 0 and appends at 5.
  c->Clone(&c2);
  c->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER rd, wr;
  // Both streams share one block, so the copy makes its own source longer. It must stop at the 5
  // bytes present at the start and not go on towards 100.
  EXPECT_EQ(c->CopyTo(c2, Uli(100), &rd, &wr), S_OK);
  EXPECT_EQ(rd.QuadPart, 5u);
  EXPECT_EQ(wr.QuadPart, 5u);
  EXPECT_EQ(ReadAll(c), "abcdeabcde");
}

TEST(MemoryStream, OverACallersBlock) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(h), "wxyz", 4);
  GlobalUnlock(h);
  {
    CComPtr<IStream> s;
    // FALSE leaves the block with the caller, who frees it after the stream is gone.
    ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), S_OK);
    EXPECT_EQ(Size(s), 4u);  // the block's size, exactly
    EXPECT_EQ(ReadAll(s), "wxyz");
    // ReadAll left the position at 4, so the two bytes are appended and the size becomes 6.
    s->Write("12", 2, nullptr);  // grows the block
    HGLOBAL got = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(s, &got), S_OK);
    // Growing must not change the handle, because the caller still holds the old one.
    EXPECT_EQ(got, h);
    EXPECT_EQ(GlobalSize(h), 6u);
  }
  // Not freed with the stream: the caller still owns it.
  EXPECT_EQ(GlobalSize(h), 6u);
  EXPECT_EQ(GlobalFree(h), nullptr);

  CComPtr<IStream> bad;
  EXPECT_EQ(CreateStreamOnHGlobal(h, TRUE, &bad), E_INVALIDARG);  // freed handle
  HGLOBAL got = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &got), E_INVALIDARG);
}

TEST(MemoryStream, DeleteOnReleaseFreesTheBlock) {
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  HGLOBAL h = nullptr;
  // Only lends the handle; it is kept here to probe the block after the stream has freed it.
  GetHGlobalFromStream(s, &h);
  s.Release();
  EXPECT_EQ(GlobalLock(h), nullptr);
}

// Gives each test its own temporary directory. The process id and test name in its name keep
// parallel runs apart, and TearDown removes it with all its files.
class FileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("lr_com_basics_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::u16string Path(const char* name) { return (dir / name).u16string(); }
  std::filesystem::path dir;
};

TEST_F(FileStream, CreateWriteReopenRead) {
  std::u16string p = Path("data.bin");
  {
    // The inner block closes the stream before the file is opened again for reading.
    CComPtr<IStream> s;
    ASSERT_EQ(lr::CreateFileStream(p.c_str(), STGM_READWRITE | STGM_CREATE, &s), S_OK);
    EXPECT_EQ(s->Write("abc", 3, nullptr), S_OK);
    // 3 + 2 = 5, so "z" lands at offset 5, the size is 6 and offsets 3 and 4 read as zeros.
    EXPECT_EQ(s->Seek(Li(2), STREAM_SEEK_END, nullptr), S_OK);
    EXPECT_EQ(s->Write("z", 1, nullptr), S_OK);
    STATSTG st;
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 6u);
    // Stat reports the bare file name without its directory, in a string that the caller must free
    // with CoTaskMemFree.
    EXPECT_EQ(std::u16string(st.pwcsName), u"data.bin");
    CoTaskMemFree(st.pwcsName);
  }
  CComPtr<IStream> r;
  ASSERT_EQ(lr::CreateFileStream(p.c_str(), STGM_READ, &r), S_OK);
  EXPECT_EQ(ReadAll(r), std::string("abc\0\0z", 6));
  char c;
  // Preset to 9, so the 0 below must have been written by Read.
  ULONG n = 9;
  EXPECT_EQ(r->Read(&c, 1, &n), S_OK);  // at the end
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(r->Write("x", 1, &n), STG_E_ACCESSDENIED);
  EXPECT_EQ(r->SetSize(Uli(0)), STG_E_ACCESSDENIED);
  CComPtr<IStream> clone;
  ASSERT_EQ(r->Clone(&clone), S_OK);
  // The clone has to keep working on its own after the original is released.
  r.Release();
  EXPECT_EQ(ReadAll(clone), std::string("abc\0\0z", 6));

  // STGM_CREATE empties an existing file; a plain write open keeps it.
  CComPtr<IStream> w;
  ASSERT_EQ(lr::CreateFileStream(p.c_str(), STGM_WRITE, &w), S_OK);
  EXPECT_EQ(Size(w), 6u);
  char buf;
  EXPECT_EQ(w->Read(&buf, 1, &n), STG_E_ACCESSDENIED);
  // Closes the file and leaves w null, ready to receive the next stream.
  w.Release();
  ASSERT_EQ(lr::CreateFileStream(p.c_str(), STGM_WRITE | STGM_CREATE, &w), S_OK);
  EXPECT_EQ(Size(w), 0u);
}

TEST_F(FileStream, OpenErrors) {
  // Write access alone does not create a file: READWRITE on a missing one fails just like READ.
  // Creating needs STGM_CREATE together with write access and an existing directory.
  struct Case {
    std::u16string path;
    DWORD mode;
    HRESULT hr;
  } cases[] = {
      {Path("missing.bin"), STGM_READ, STG_E_FILENOTFOUND},
      {Path("missing.bin"), STGM_READWRITE, STG_E_FILENOTFOUND},
      {Path("nodir/x.bin"), STGM_WRITE | STGM_CREATE, STG_E_PATHNOTFOUND},
      {dir.u16string(), STGM_READ, STG_E_ACCESSDENIED},  // a directory
      {u"", STGM_READ, STG_E_INVALIDNAME},
      {Path("x.bin"), 3, STG_E_INVALIDFLAG},
      {Path("x.bin"), STGM_READ | STGM_CREATE, STG_E_INVALIDFLAG},
      {Path("x.bin"), STGM_READWRITE | STGM_CREATE | STGM_TRANSACTED, STG_E_INVALIDFLAG},
  };
  for (const Case& c : cases) {
    // Starts non-null, so the check after the call proves that a failed open clears the output.
    IStream* s = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(lr::CreateFileStream(c.path.c_str(), c.mode, &s), c.hr)
        << std::filesystem::path(c.path).string() << " mode " << c.mode;
    EXPECT_EQ(s, nullptr);
  }
  IStream* s = nullptr;
  EXPECT_EQ(lr::CreateFileStream(nullptr, STGM_READ, &s), STG_E_INVALIDPOINTER);
}

TEST(StreamForms, LengthPrefixedStringRoundTrip) {
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  // A NUL and a surrogate pair show that the text is written by length: 5 units in all.
  const char16_t chars[] = {u'<', u'd', 0, 0xD83D, 0xDE00};
  CComBSTR text(std::u16string_view(chars, 5));
  ASSERT_EQ(text.WriteToStream(s), S_OK);
  ASSERT_EQ(CComBSTR().WriteToStream(s), S_OK);  // a null string: 4 zero bytes
  std::string bytes = ReadAll(s);
  // The count and 12 bytes of text come first, then the null string's count of 0 with nothing
  // behind it.
  ASSERT_EQ(bytes.size(), 4u + 12u + 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x0C\0\0\0", 4));  // 2 * (5 + 1)
  // 4 + 2 * 5 = 14 is where the five characters end.
  EXPECT_EQ(bytes.substr(14, 2), std::string("\0\0", 2));       // the terminator
  s->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  // Both start with old text, so the reads have to replace it, the second one with null.
  CComBSTR back(u"old"), null(u"old");
  ASSERT_EQ(back.ReadFromStream(s), S_OK);
  EXPECT_TRUE(back == text);
  EXPECT_EQ(back.Length(), 5u);
  ASSERT_EQ(null.ReadFromStream(s), S_OK);
  EXPECT_EQ(null.m_str, nullptr);

  // A count larger than what follows is a short read: E_FAIL, string kept.
  CComPtr<IStream> t;
  CreateStreamOnHGlobal(nullptr, TRUE, &t);
  // Announces 0x7FFFFFFF bytes but supplies two. The literal is split because a and b are hex
  // digits and would join the escape.
  t->Write("\xFF\xFF\xFF\x7F" "ab", 6, nullptr);
  t->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  CComBSTR keep(u"keep");
  EXPECT_EQ(keep.ReadFromStream(t), E_FAIL);
  EXPECT_TRUE(keep == u"keep");
}

TEST(StreamForms, VariantScalarsAndStrings) {
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  CComVariant values[] = {CComVariant(true), CComVariant(SHORT(-2)), CComVariant(123456),
                          CComVariant(2.5), CComVariant(u"text"), CComVariant()};
  for (const CComVariant& v : values) ASSERT_EQ(v.WriteToStream(s), S_OK);
  s->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  for (const CComVariant& v : values) {
    // The values lie back to back without separators, so each read must consume exactly its own
    // bytes or the next one starts in the wrong place.
    CComVariant r;
    ASSERT_EQ(r.ReadFromStream(s), S_OK);
    EXPECT_TRUE(r == v) << v.vt;
  }
  CComVariant r;
  EXPECT_EQ(r.ReadFromStream(s), E_FAIL);  // nothing left
}

// Creates Fake objects for the loading functions. It is a member of the fixture and not on the
// heap, so Release only counts and never deletes.
class FakeFactory final : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }  // static lifetime
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Created with persistence on, since loading has to query for IPersistStream; the value stays
    // 0 until Load fills it.
    Fake* f = new Fake(0, true);
    HRESULT hr = f->QueryInterface(riid, ppv);
    // Gives up the creation reference. After a successful query the caller's reference remains;
    // after a failed one this destroys the object.
    f->Release();
    return hr;
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
  std::atomic<ULONG> refs{1};
};

class Persistence : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lr::RegisterBuiltinClass(CLSID_Fake, u"Lr.Test.Fake", &factory), S_OK);
  }
  void TearDown() override {
    // The factory dies with the fixture, so its registration has to go first. By now each Fake
    // made by the test must be gone too.
    lr::RevokeBuiltinClass(CLSID_Fake);
    EXPECT_EQ(Fake::Alive(), 0);
  }
  FakeFactory factory;
};

TEST_F(Persistence, SaveAndLoadObjectWithItsClass) {
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  Fake* obj = new Fake(99, true);
  ASSERT_EQ(OleSaveToStream(obj, s), S_OK);
  obj->Release();
  // 16 bytes of class id and then the 4 bytes of the LONG.
  EXPECT_EQ(Size(s), 16u + 4u);
  s->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  CLSID c;
  ASSERT_EQ(ReadClassStm(s, &c), S_OK);
  EXPECT_EQ(c, CLSID_Fake);

  // Reading the class id moved past it, and OleLoadFromStream needs to read it again.
  s->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  CComPtr<IFake> loaded;
  // Reads the class id, has the registered factory create a Fake, lets it load the value and then
  // asks for IFake.
  ASSERT_EQ(OleLoadFromStream(s, IID_IFake, reinterpret_cast<void**>(&loaded)), S_OK);
  LONG v = 0;
  loaded->Get(&v);
  EXPECT_EQ(v, 99);

  // A null object is written as GUID_NULL and cannot be loaded.
  CComPtr<IStream> n;
  CreateStreamOnHGlobal(nullptr, TRUE, &n);
  ASSERT_EQ(OleSaveToStream(nullptr, n), S_OK);
  n->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_TRUE(FAILED(OleLoadFromStream(n, IID_IUnknown, &p)));
  EXPECT_EQ(p, nullptr);
}

TEST_F(Persistence, VariantObjectStreamForm) {
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  Fake* obj = new Fake(5, true);
  {
    // The variant holds its own reference, which ends with this block. The inner cast picks one of
    // Fake's several IUnknown bases.
    CComVariant v(static_cast<IUnknown*>(static_cast<IFake*>(obj)));
    ASSERT_EQ(v.WriteToStream(s), S_OK);
  }
  obj->Release();
  std::string bytes = ReadAll(s);
  // A 2-byte type, the 16-byte class id and the 4-byte value.
  ASSERT_EQ(bytes.size(), 2u + 16u + 4u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\x0D\0", 2));  // VT_UNKNOWN
  s->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  CComVariant r;
  ASSERT_EQ(r.ReadFromStream(s), S_OK);
  ASSERT_EQ(r.vt, VT_UNKNOWN);
  // The variant only knows IUnknown, so IFake has to be queried for.
  CComQIPtr<IFake> f(r.punkVal);
  ASSERT_TRUE(f != nullptr);
  LONG v = 0;
  f->Get(&v);
  EXPECT_EQ(v, 5);

  // An unknown class reads as a null object, and the read succeeds.
  CComPtr<IStream> t;
  CreateStreamOnHGlobal(nullptr, TRUE, &t);
  t->Write("\x0D\0", 2, nullptr);
  // No factory is registered for this class id, and no object data follows it.
  WriteClassStm(t, MakeGuid(0x6A1E0FFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  t->Seek(Li(0), STREAM_SEEK_SET, nullptr);
  CComVariant u;
  ASSERT_EQ(u.ReadFromStream(t), S_OK);
  EXPECT_EQ(u.vt, VT_UNKNOWN);
  EXPECT_EQ(u.punkVal, nullptr);

  // An object without IPersistStream cannot be written.
  Fake* plain = new Fake;
  // After the Release below, the variant holds the only reference.
  CComVariant pv(static_cast<IUnknown*>(static_cast<IFake*>(plain)));
  plain->Release();
  EXPECT_EQ(pv.WriteToStream(t), E_NOINTERFACE);
}

TEST(MemoryStorage, ContentsStreamRoundTrip) {
  CComPtr<IStorage> stg;
  ASSERT_EQ(lr::CreateMemoryStorage(&stg), S_OK);
  {
    CComPtr<IStream> w;
    ASSERT_EQ(stg->CreateStream(u"Contents", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE,
                                0, 0, &w),
              S_OK);
    ASSERT_EQ(CComBSTR(u"<data/>").WriteToStream(w), S_OK);
  }
  CComPtr<IStream> r;
  // The writer is closed, but the element keeps its bytes; a newly opened stream starts at the
  // beginning.
  ASSERT_EQ(stg->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &r), S_OK);
  CComBSTR back;
  ASSERT_EQ(back.ReadFromStream(r), S_OK);
  EXPECT_TRUE(back == u"<data/>");
  EXPECT_EQ(r->Write("x", 1, nullptr), STG_E_ACCESSDENIED);  // opened for reading

  CComPtr<IStream> dup;
  // Without STGM_CREATE an existing name is refused, not overwritten.
  EXPECT_EQ(stg->CreateStream(u"Contents", STGM_READWRITE, 0, 0, &dup), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(stg->OpenStream(u"Other", nullptr, STGM_READ, 0, &dup), STG_E_FILENOTFOUND);
  EXPECT_EQ(stg->CreateStream(u"a/b", STGM_READWRITE, 0, 0, &dup), STG_E_INVALIDNAME);
  EXPECT_EQ(stg->CreateStream(u"", STGM_READWRITE, 0, 0, &dup), STG_E_INVALIDNAME);

  // Creating over an element starts it empty; a stream still open on the
  // old one keeps its bytes.
  CComPtr<IStream> fresh;
  ASSERT_EQ(stg->CreateStream(u"Contents", STGM_READWRITE | STGM_CREATE, 0, 0, &fresh), S_OK);
  EXPECT_EQ(Size(fresh), 0u);
  // "<data/>" has 7 characters: 2 * (7 + 1) = 16 bytes after the 4-byte count.
  EXPECT_EQ(Size(r), 4u + 16u);

  EXPECT_EQ(stg->RenameElement(u"Contents", u"Renamed"), S_OK);
  EXPECT_EQ(stg->OpenStream(u"Contents", nullptr, STGM_READ, 0, &dup), STG_E_FILENOTFOUND);
  EXPECT_EQ(stg->DestroyElement(u"Renamed"), S_OK);
  EXPECT_EQ(stg->DestroyElement(u"Renamed"), STG_E_FILENOTFOUND);
  // The stream holds its bytes itself, so writing must still work once the element is destroyed.
  fresh->Write("still usable", 12, nullptr);  // after its element went

  EXPECT_EQ(stg->SetClass(CLSID_Fake), S_OK);
  STATSTG st;
  ASSERT_EQ(stg->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, STGTY_STORAGE);
  EXPECT_EQ(st.clsid, CLSID_Fake);
  CComPtr<IStorage> sub;
  EXPECT_EQ(stg->CreateStorage(u"sub", STGM_READWRITE, 0, 0, &sub), E_NOTIMPL);
}

}  // namespace
