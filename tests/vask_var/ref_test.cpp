/*
 * Checks the reference value kind, which binds to another value and forwards reads, writes and
 * errors to it. A Ref starts bound to the shared Null::null. Assignment from an IVar reference
 * rebinds it, while scalar and text assignments write into whatever is bound. Container entries
 * are checked to follow the same rules.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/Array.h"
#include "vask/var/Bool.h"
#include "vask/var/Dict.h"
#include "vask/var/Null.h"
#include "vask/var/Number.h"
#include "vask/var/Ref.h"
#include "vask/var/String.h"

namespace {

using vask::var::IVar;
using vask::var::Null;
using vask::var::Ref;

TEST(RefValue, DefaultIsBoundToTheSharedNull) {
    Ref r;
    EXPECT_TRUE(r.is_ref());
    EXPECT_TRUE(r.is_null());
    EXPECT_EQ(0x0100, r.get_mask());
    EXPECT_STREQ("vask::var::Ref(vask::var::Null)", r.get_type().c_str());
    EXPECT_STREQ("null", r.to_string().c_str());
    // The dump begins with the referent's address, so the expected text is built at run time with
    // the same %p format.
    char expected[64];
    snprintf(expected, sizeof(expected), "@%p: [vask::var::Null]null",
             static_cast<const void*>(&Null::null));
    EXPECT_STREQ(expected, r.dump(0).c_str());
    EXPECT_EQ(&Null::null, &r.ref());
}

TEST(RefValue, ScalarsGoThroughToTheReferent) {
    vask::var::Bool b(true);
    Ref r;
    r = static_cast<IVar&>(b);
    EXPECT_EQ(0x0101, r.get_mask());
    EXPECT_TRUE(r.is_bool());
    EXPECT_EQ(1, r.to_int32());
    EXPECT_STREQ("vask::var::Ref(vask::var::Bool)", r.get_type().c_str());
    // A scalar assignment writes into b and keeps the binding, and clear on the lines after passes
    // through in the same way.
    r = false;
    EXPECT_FALSE(b.to_bool());
    EXPECT_EQ(&b, &r.ref());
    r = true;
    r.clear();
    EXPECT_FALSE(b.to_bool());
    EXPECT_EQ(&b, &r.ref());
}

TEST(RefValue, BindingUnwrapsReferences) {
    vask::var::Bool b(true);
    vask::var::Number<int> n(1);
    Ref r;
    r = static_cast<IVar&>(b);
    Ref r2;
    // Binding to another Ref binds to that Ref's referent. r2 therefore points straight at b and
    // does not follow the later rebinding of r.
    r2 = static_cast<IVar&>(r);
    EXPECT_EQ(&b, &r2.ref());
    r = static_cast<IVar&>(n);
    EXPECT_EQ(&b, &r2.ref());
    // Binding a Ref to itself keeps its current referent n.
    r = static_cast<IVar&>(r);  // itself
    EXPECT_EQ(&n, &r.ref());
}

TEST(RefValue, CloneCopiesTheReferent) {
    vask::ResourcePool rp;
    vask::var::Bool b(true);
    Ref r;
    r = static_cast<IVar&>(b);
    // A clone copies the referent rather than the reference, in both the shallow and the deep
    // form.
    IVar& copy = r.clone(rp);
    EXPECT_FALSE(copy.is_ref());
    EXPECT_TRUE(copy.is_bool());
    EXPECT_NE(static_cast<IVar*>(&b), &copy);
    EXPECT_FALSE(r.clone(rp, true).is_ref());
}

TEST(RefValue, UnboundReferenceRejectsScalars) {
    Ref r;
    // While the Ref is bound to the shared null, scalar and text writes throw and the binding
    // stays on Null::null.
    EXPECT_THROW(r = 5, vask::InvalidOperationException);
    EXPECT_THROW(r = "x", vask::InvalidOperationException);
    EXPECT_EQ(&Null::null, &r.ref());
    vask::var::Number<int> n(0);
    r = static_cast<IVar&>(n);
    r = 5;
    EXPECT_EQ(5, n.to_int32());
    r = "12";
    EXPECT_EQ(12, n.to_int32());
}

TEST(RefValue, ErrorsAreTheReferents) {
    vask::var::Number<int> n(1);
    Ref r;
    r = static_cast<IVar&>(n);
    try {
        r.size();
        FAIL() << "no exception";
    } catch (vask::InvalidOperationException& e) {
        // The message shows the referent's dump as this[...], so the error reads as raised by the
        // number itself.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("] this[[vask::var::Number<i>]1]"));
    }
    vask::ResourcePool rp;
    EXPECT_THROW(r(n, rp), vask::InvalidOperationException);
    EXPECT_THROW(r(n, n, rp), vask::InvalidOperationException);
}

TEST(RefValue, ConstAccessNeverChangesTheReferent) {
    vask::var::Dict meta;
    vask::var::Array list;
    vask::var::Number<int> one(1);
    vask::var::Number<int> two(2);
    list.set(0, one);
    list.set(1, two);
    Ref to_meta;
    to_meta = static_cast<IVar&>(meta);
    Ref to_list;
    to_list = static_cast<IVar&>(list);
    const Ref& cmeta = to_meta;
    const Ref& clist = to_list;

    // Const access never inserts: a missing key throws on operator[], get returns null, and the
    // dict stays empty.
    EXPECT_THROW(cmeta["k"], vask::KeyNotFoundException);
    EXPECT_TRUE(cmeta.get("k").is_null());
    EXPECT_EQ(0u, meta.size());

    // Const indexing past the end gives null without growing the list, even for index 1000000000.
    EXPECT_TRUE(clist[5].is_null());
    EXPECT_TRUE(clist[1000000000].is_null());
    EXPECT_TRUE(clist.get(7).is_null());
    EXPECT_EQ(2u, list.size());
    // Negative indexes count from the end: -1 is the last entry 2, -2 is the first entry 1, and -3
    // falls before the start and gives null.
    EXPECT_EQ(2, clist[-1].to_int32());
    EXPECT_EQ(1, clist[-2].to_int32());
    EXPECT_TRUE(clist[-3].is_null());

    // The mutable forms do insert and grow, as they do on the containers.
    to_meta["k"];
    EXPECT_EQ(1u, meta.size());
    // Indexing slot 5 through the mutable form grows the two-entry list to six entries, indexes 0
    // to 5.
    to_list[5];
    EXPECT_EQ(6u, list.size());
}

TEST(RefValue, EditsThroughAnEntryRebindOrAssign) {
    vask::ResourcePool rp;
    vask::var::Dict& meta = rp.create<vask::var::Dict>();
    // Assigning an IVar to an entry binds the entry, so it then reads as the created String.
    meta["k"] = rp.create<vask::var::String>("v");
    EXPECT_STREQ("v", meta["k"].c_str());
    IVar& number = rp.create<vask::var::Number<int> >(3);
    meta["n"] = number;
    meta["n"] = 4;  // assigns through to the bound number
    EXPECT_EQ(4, number.to_int32());
    // A new entry acts like an unbound reference. The scalar write throws, yet the entry stays in
    // the dict and reads null.
    EXPECT_THROW(meta["fresh"] = 1, vask::InvalidOperationException);
    EXPECT_TRUE(meta["fresh"].is_null());
}

}  // namespace
