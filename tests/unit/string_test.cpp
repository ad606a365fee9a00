/*
 * Checks CString and CStringArray where their buffers matter: text taken from the string's own
 * buffer, counts out of range, direct writes and growth. Each test builds its own objects.
 */
#include <gtest/gtest.h>

#include "framework/afxstr.h"

namespace {

TEST(CString, AppendingItselfAndGrowingKeepsTheText)
{
    CString s("ab");
    // Five doublings turn 2 characters into 64, so the tail from offset 60 below has 4.
    for (int i = 0; i < 5; ++i)
        s += s;
    EXPECT_EQ(64, s.GetLength());
    EXPECT_EQ(CString("abababababababababababababababababababababababababababababababab"), s);
    s = static_cast<LPCSTR>(s) + 60;  // a tail of its own buffer
    EXPECT_STREQ("abab", s);
}

TEST(CString, LeftAndMidClampToTheText)
{
    const CString s("Quorlax");
    EXPECT_STREQ("Quo", s.Left(3));
    EXPECT_STREQ("Quorlax", s.Left(99));
    EXPECT_STREQ("", s.Left(-1));
    EXPECT_STREQ("lax", s.Mid(4, 99));
    EXPECT_STREQ("", s.Mid(99, 2));
}

TEST(CString, ReleaseBufferStopsAtTheFirstNul)
{
    CString s;
    char* p = s.GetBuffer(10);
    memcpy(p, "abc\0def", 8);
    s.ReleaseBuffer();
    EXPECT_EQ(3, s.GetLength());
    p = s.GetBuffer(10);
    memcpy(p, "0123456789", 10);
    // These ten digits carry no NUL, so the length must be given.
    s.ReleaseBuffer(10);
    EXPECT_STREQ("0123456789", s);
}

TEST(CStringArray, KeepsItsEntriesAcrossGrowth)
{
    CStringArray a;
    for (int i = 0; i < 9; ++i) {
        const char name[] = { 'n', static_cast<char>('0' + i), '\0' };
        a.Add(name);
    }
    ASSERT_EQ(9, a.GetSize());
    EXPECT_STREQ("n0", a[0]);
    EXPECT_STREQ("n8", a[8]);
    a.RemoveAll();
    EXPECT_EQ(0, a.GetSize());
}

}  // namespace
