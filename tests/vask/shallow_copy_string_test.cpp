/*
 * Checks that vask::ShallowCopyString points at text it does not own. The constructor trusts the
 * given length, and assigning a pointer measures the text once, then reuses that length while the
 * same pointer comes back. Assigning a vask::string takes the string's own size. Failed
 * construction and null assignment throw, and a failed assignment leaves the earlier view
 * untouched.
 */
#include "vask/ShallowCopyString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShallowCopyString, TrustsTheGivenLengthWithoutScanning) {
    // Only the byte at the given length is checked: the earlier NUL is not
    // seen, so the reported size can only come from the constructor.
    const char text[] = "ab\0de";
    vask::ShallowCopyString view(text, 5);
    EXPECT_EQ(5u, view.size());
    // c_str() returns the very pointer passed in, so the view holds no copy of the text.
    EXPECT_EQ(text, view.c_str());
}

TEST(ShallowCopyString, ConstructionRejectsNullOrAWrongLength) {
    const char* text = "hello";
    try {
        vask::ShallowCopyString view(text, 4);
        // In "hello" the byte at index 4 is 'o', not the terminator, so length 4 is refused and
        // the message carries the rejected length.
        FAIL() << "a length short of the NUL was accepted";
    } catch (const vask::BadArgumentException& e) {
        EXPECT_STREQ("wrong len:4", e.what());
    }
    // Null is refused whatever the length, including 0; the exception records a throw line
    // although its message is empty.
    for (size_t len : {0u, 5u}) {
        try {
            vask::ShallowCopyString view(nullptr, len);
            ADD_FAILURE() << "NULL accepted with length " << len;
        } catch (const vask::NullPointerException& e) {
            EXPECT_STREQ("", e.what());
            EXPECT_GT(e.line(), 0);
        }
    }
}

TEST(ShallowCopyString, MeasuresAnAssignedTextOnceAndOnlyForANewPointer) {
    char buffer[] = "hello";
    const char* other = "hi";
    vask::ShallowCopyString view(other, 2);

    view = buffer;
    const vask::ShallowCopyString& const_view = view;
    EXPECT_EQ(5u, const_view.size());
    buffer[3] = '\0';
    EXPECT_EQ(5u, view.length());  // measured already
    view = buffer;                 // the same pointer keeps the stored length
    EXPECT_EQ(5u, view.size());
    view = other;
    view = buffer;  // a different pointer in between: measured afresh
    // After buffer[3] = '\0' the text reads "hel", so the fresh measure gives 3.
    EXPECT_EQ(3u, view.size());
}

TEST(ShallowCopyString, NullAssignmentThrowsAndKeepsTheView) {
    const char* text = "abc";
    vask::ShallowCopyString view(text, 3);
    try {
        // The cast selects the const char* assignment rather than the vask::string one.
        view = static_cast<const char*>(nullptr);
        FAIL() << "NULL accepted";
    } catch (const vask::NullPointerException& e) {
        EXPECT_STREQ("cstr is NULL", e.what());
    }
    EXPECT_EQ(text, view.c_str());
    EXPECT_EQ(3u, view.size());
}

TEST(ShallowCopyString, ViewsAStringWithItsOwnLength) {
    vask::string str("a\0bc", 4);
    vask::ShallowCopyString view("x", 1);
    // The length comes from str, so the NUL at index 1 does not cut the view short.
    view = str;
    EXPECT_EQ(str.c_str(), view.c_str());
    EXPECT_EQ(4u, view.size());

    view.clear();
    EXPECT_STREQ("", view.c_str());
    // clear() points the view at the text returned by _S_EMPTY_CS(), not at a null pointer.
    EXPECT_EQ(vask::ShallowCopyString::_S_EMPTY_CS(), view.c_str());
    EXPECT_EQ(0u, view.size());
}

}  // namespace
