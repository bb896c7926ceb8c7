/*
 * Checks the raw BSTR functions and the two owning classes, CComBSTR and lr::bstr, that sit on top
 * of them. The rule behind most checks is that a string's length comes from its stored prefix and
 * not from a search for a NUL. Raw BSTRs are freed by hand in each test, while the classes free
 * what they hold, so ownership has to be handed over explicitly between the two. A null BSTR reads
 * as an empty string throughout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "com/com.h"

namespace {

// Passes the stored length along, so embedded NULs survive; null becomes u"" with length 0.
std::u16string Text(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

TEST(Bstr, NullAndEmptyAreDistinctButBothEmptyToReaders) {
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);  // harmless
  SysFreeString(empty);
}

TEST(Bstr, LayoutHasBytePrefixAndTerminator) {
  BSTR b = SysAllocString(u"abc");
  std::uint32_t prefix;
  // The four bytes before the first character hold the byte count without the terminator: 3
  // characters * 2 = 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[3], u'\0');
  SysFreeString(b);
}

TEST(Bstr, EmbeddedNulAndSurrogatePairsAreKept) {
  const char16_t chars[] = {u'a', 0, u'b', 0xD83D, 0xDE00, u'c'};  // U+1F600 as a pair
  BSTR b = SysAllocStringLen(chars, 6);
  EXPECT_EQ(SysStringLen(b), 6u);
  EXPECT_EQ(std::memcmp(b, chars, sizeof chars), 0);
  CComBSTR held;
  // held only borrows b for one Copy. Without the Detach below, b would be freed by held and again
  // by SysFreeString.
  held.Attach(b);
  BSTR copy = held.Copy();  // copying goes by length, not by NUL
  held.Detach();
  EXPECT_EQ(Text(copy), Text(b));
  // The pair becomes four UTF-8 bytes, so 6 units give 1+1+1+4+1 = 8 bytes. The literal is split
  // because "\x80c" would take the c as a hex digit.
  EXPECT_EQ(lr::bstr(b, true).utf8(), std::string("a\0b\xF0\x9F\x98\x80" "c", 8));
  SysFreeString(copy);
  SysFreeString(b);
}

TEST(Bstr, LengthAllocationWithoutSourceIsTerminated) {
  BSTR b = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(b[5], u'\0');
  SysFreeString(b);
}

TEST(Bstr, ByteLengthKeepsOddCounts) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // 3 bytes / 2 = 1 whole character; only the byte length still shows the odd byte.
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
  // The terminator is two zero bytes wide, even when it starts at an odd offset.
  EXPECT_EQ(reinterpret_cast<char*>(b)[3], 0);
  EXPECT_EQ(reinterpret_cast<char*>(b)[4], 0);
  SysFreeString(b);
}

TEST(Bstr, ReallocFromItsOwnCharacters) {
  BSTR b = SysAllocString(u"hello world");
  // The new text must be copied out before the old block is given up, since b + 6 points into it.
  ASSERT_TRUE(SysReAllocStringLen(&b, b + 6, 5));  // source inside the old string
  EXPECT_EQ(Text(b), u"world");
  ASSERT_TRUE(SysReAllocString(&b, b + 1));
  EXPECT_EQ(Text(b), u"orld");
  // A null source succeeds and leaves b null, so the final free does nothing.
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  SysFreeString(b);
}

TEST(CComBSTR, AppendCopyCompare) {
  CComBSTR s;
  EXPECT_TRUE(!s);
  EXPECT_EQ(s.Append(u"ab"), S_OK);
  EXPECT_EQ(s.Append(u'c'), S_OK);
  EXPECT_EQ(s.AppendBSTR(s), S_OK);  // appending itself
  EXPECT_TRUE(s == u"abcabc");
  EXPECT_FALSE(s == u"abc");
  EXPECT_EQ(s.Length(), 6u);

  CComBSTR nul;
  CComBSTR empty(u"");
  EXPECT_TRUE(nul == empty);  // equal in content
  EXPECT_TRUE(!nul);
  EXPECT_FALSE(!empty);
  EXPECT_TRUE(nul == nullptr);
  EXPECT_TRUE(CComBSTR(u"a") < CComBSTR(u"b"));

  // A junk value shows that CopyTo writes null for a null string instead of leaving the output
  // untouched.
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(nul.CopyTo(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(s.CopyTo(&out), S_OK);
  EXPECT_NE(out, s.m_str);
  EXPECT_EQ(Text(out), u"abcabc");
  SysFreeString(out);
  EXPECT_EQ(s.CopyTo(static_cast<BSTR*>(nullptr)), E_POINTER);

  // A lone number is a length, not text; with text it limits how much is taken, here "xy".
  CComBSTR sized(3);
  EXPECT_EQ(sized.Length(), 3u);
  EXPECT_EQ(CComBSTR(2, u"xyz").Length(), 2u);
}

TEST(CComBSTR, AttachDetachAndOutParameter) {
  CComBSTR s(u"one");
  // Ownership leaves s and comes back without a copy, hence the same pointer afterwards.
  BSTR raw = s.Detach();
  EXPECT_EQ(s.m_str, nullptr);
  s.Attach(raw);
  EXPECT_EQ(s.m_str, raw);
  // Writing through slot replaces the pointer without freeing the old one, so s has to be emptied
  // first.
  s.Empty();
  BSTR* slot = &s;
  *slot = SysAllocString(u"out");
  EXPECT_TRUE(s == u"out");
}

TEST(LrBstr, Utf8ConversionBothWays) {
  lr::bstr b(std::string("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"));
  EXPECT_EQ(b.str(), u"gr\u00FC\u00DF \U0001F600");
  EXPECT_EQ(b.utf8(), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
  EXPECT_THROW(lr::bstr(std::string("\xC3")), lr::com_error);  // cut sequence
  const char16_t lone[] = {u'a', 0xD800, 0};
  // An unpaired surrogate has no UTF-8 form, so the conversion throws instead of substituting a
  // character.
  EXPECT_THROW(lr::bstr(lone).utf8(), lr::com_error);
}

TEST(LrBstr, CopiesAreIndependent) {
  lr::bstr a(u"x");
  lr::bstr b = a;
  EXPECT_NE(static_cast<BSTR>(a), static_cast<BSTR>(b));
  b += lr::bstr(u"y");
  EXPECT_EQ(a.str(), u"x");
  EXPECT_EQ(b.str(), u"xy");
  EXPECT_TRUE((a + b) == u"xxy");
  lr::bstr n;
  EXPECT_TRUE(!n);
  EXPECT_TRUE(n.empty());
  EXPECT_TRUE(n == lr::bstr(u""));
  // The caller owns what copy() returns and must free it.
  BSTR out = b.copy();
  EXPECT_EQ(Text(out), u"xy");
  SysFreeString(out);
}

}  // namespace
