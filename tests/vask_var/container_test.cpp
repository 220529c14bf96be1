/*
 * Tests the Dict and Array containers through a fixture that owns a ResourcePool. The areas
 * covered are lookups of missing names and positions, iteration order, entries that refer to
 * values rather than copy them, assignment from other values, shallow and deep clones, and
 * iterator handles. It also checks which allocator each structure draws from and how growth
 * failures surface as library exceptions. The fixture helpers build pool-owned int Numbers and
 * render a container as "key=value;" text, so one expectation can compare a whole container.
 * Containers only bind to the values they hold, so those values live in `rp` until the fixture is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/test_mempools.h"
#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/Array.h"
#include "vask/var/Dict.h"
#include "vask/var/Null.h"
#include "vask/var/Number.h"
#include "vask/var/String.h"

namespace {

using vask::var::Array;
using vask::var::Dict;
using vask::var::IVar;
using vask::var::Null;
using vask::var::Number;

class Containers : public ::testing::Test {
protected:
    // Creates a Number<int> owned by the fixture's pool and returns it as IVar&. It outlives every
    // container in the test, so binding an entry to it needs no ownership transfer.
    IVar& num(int v) { return rp.create<Number<int> >(v); }

    // Keys in iteration order, with each value's text.
    static std::string walk(IVar& dict) {
        std::string out;
        for (vask::var::DictIterator it = dict.dict_begin(), end = dict.dict_end(); it != end;
             ++it) {
            // Each value is rendered with to_string, so a dict binding a to 1 and b to 2 yields
            // "a=1;b=2;". Null slots render as "null".
            out += std::string(it->key().c_str()) + "=" + it->value().to_string().c_str() + ";";
        }
        return out;
    }

    static std::string walk_array(const IVar& array) {
        std::string out;
        for (vask::var::ArrayConstIterator it = array.array_begin(), end = array.array_end();
             it != end; ++it) {
            char pos[32];
            // An array iterator's key() is the size_t position, printed with %zu. Thirty-two bytes
            // hold any 64-bit decimal plus the "=".
            snprintf(pos, sizeof(pos), "%zu=", it->key());
            out += std::string(pos) + it->value().to_string().c_str() + ";";
        }
        return out;
    }

    // Owns every value made through num() and rp.create for the lifetime of one test.
    vask::ResourcePool rp;
};

TEST_F(Containers, DictLookupOfAMissingName) {
    Dict d;
    const Dict& cd = d;
    // Both get overloads return the shared Null::null object itself, compared by address, and
    // neither inserts the name.
    EXPECT_EQ(&Null::null, &d.get("x"));
    EXPECT_EQ(&Null::null, &cd.get("x"));
    IVar& fallback = num(9);
    // With a default, get hands back that exact object rather than a copy.
    EXPECT_EQ(&fallback, &d.get("x", fallback));
    try {
        // The const subscript cannot insert, so a missing name throws KeyNotFoundException with
        // the text "key[x]".
        cd["x"];
        FAIL() << "no exception";
    } catch (vask::KeyNotFoundException& e) {
        EXPECT_STREQ("key[x]", e.what());
    }
    EXPECT_EQ(0u, d.size());
    // The non-const subscript inserts a null entry for a missing name, taking the size from 0 to
    // 1.
    EXPECT_TRUE(d["x"].is_null());
    EXPECT_EQ(1u, d.size());
    // del reports whether a name was actually removed.
    EXPECT_FALSE(d.del("y"));
    EXPECT_TRUE(d.del("x"));
    EXPECT_EQ(0u, d.size());
}

TEST_F(Containers, DictKeepsOneEntryPerNameInByteOrder) {
    Dict d;
    // Setting a name that already exists rebinds its entry. Five sets over four distinct names
    // leave four entries, with "a" bound to 5.
    d.set("b", num(1));
    d.set("a", num(2));
    d.set("B", num(3));
    d.set("ab", num(4));
    d.set("a", num(5));
    EXPECT_EQ(4u, d.size());
    // Iteration is in byte order: uppercase sorts before lowercase, and "a" sorts before "ab"
    // because it is a prefix of it.
    EXPECT_EQ("B=3;a=5;ab=4;b=1;", walk(d));
    const Dict& cd = d;
    EXPECT_EQ(5, cd["a"].to_int32());
    EXPECT_EQ(5, cd.get("a", Null::null).to_int32());
}

TEST_F(Containers, EntriesReferToValuesWithoutCopying) {
    Dict d;
    IVar& n = num(1);
    d.set("n", n);
    // Assigning an int to n changes the value the entry is bound to, so the dict sees 2.
    n = 2;
    EXPECT_EQ(2, d["n"].to_int32());
    // Assigning an int through the entry writes into n itself.
    d["n"] = 3;
    EXPECT_EQ(3, n.to_int32());
    // The copy refers to the same values as d. Assigning an IVar& to one of its entries rebinds
    // that entry, while assigning a plain int writes through it.
    Dict copy(d);
    copy["n"] = num(7);  // rebinding the copy's entry leaves the original
    EXPECT_EQ(3, d["n"].to_int32());
    // clear drops the entries only. n still holds 3 because the dict never owned it.
    d.clear();
    EXPECT_EQ(0u, d.size());
    EXPECT_EQ(3, n.to_int32());
}

TEST_F(Containers, ArraySetGrowsWithNulls) {
    Array a;
    IVar& v = num(8);
    // Setting position 5 on an empty array fills positions 0 to 4 with nulls, so the size becomes
    // 6.
    a.set(5, v);
    EXPECT_EQ(6u, a.size());
    EXPECT_EQ("0=null;1=null;2=null;3=null;4=null;5=8;", walk_array(a));
    // get returns the stored slot, which is a Ref. Its ref() is the bound value, so the array
    // holds Refs rather than the values themselves.
    EXPECT_EQ(&v, &static_cast<vask::var::Ref&>(a.get(5)).ref());
    // Past the end, get returns Null::null, or the given default by identity.
    EXPECT_EQ(&Null::null, &a.get(6));
    EXPECT_EQ(&v, &a.get(6, v));
}

TEST_F(Containers, ArraySubscriptCountsFromTheEnd) {
    Array a;
    a.set(0, num(10));
    a.set(1, num(11));
    a.set(2, num(12));
    const Array& ca = a;
    // Negative subscripts count from the end. With size 3, -1 maps to position 2 (value 12) and -3
    // maps to position 0 (value 10).
    EXPECT_EQ(12, a[-1].to_int32());
    EXPECT_EQ(10, ca[-3].to_int32());
    // -4 would map to -1, so both constnesses return Null::null and the array does not grow.
    EXPECT_EQ(&Null::null, &a[-4]);
    EXPECT_EQ(&Null::null, &ca[-4]);
    EXPECT_EQ(&Null::null, &ca[3]);
    EXPECT_EQ(3u, a.size());
    // A non-const subscript past the end appends a null, taking the size from 3 to 4.
    EXPECT_TRUE(a[3].is_null());
    EXPECT_EQ(4u, a.size());
}

TEST_F(Containers, ArrayDelRebindsToNullWithoutShrinking) {
    Array a;
    a.set(0, num(1));
    a.set(1, num(2));
    a.set(2, num(3));
    // del rebinds the slot to null and keeps the size at 3.
    EXPECT_TRUE(a.del(1));
    EXPECT_EQ("0=1;1=null;2=3;", walk_array(a));
    // Deleting a slot that already holds null returns false, and so does deleting a position
    // beyond the end.
    EXPECT_FALSE(a.del(1));
    EXPECT_FALSE(a.del(7));
    EXPECT_EQ(3u, a.size());
}

TEST_F(Containers, IdentityAndHeaderDump) {
    Dict d;
    Array a;
    a.set(1, num(1));
    char expected[96];
    snprintf(expected, sizeof(expected), "[vask::var::BasicDict] this[%p] size[0]",
             static_cast<const void*>(&d));
    // At level 0, dump and to_string both give only the header: type, address and entry count.
    EXPECT_STREQ(expected, d.dump(0).c_str());
    EXPECT_STREQ(expected, d.to_string().c_str());
    // The count includes the null filled in at position 0, giving 2.
    snprintf(expected, sizeof(expected), "[vask::var::BasicArray] this[%p] size[2]",
             static_cast<const void*>(&a));
    EXPECT_STREQ(expected, a.dump(0).c_str());
    EXPECT_STREQ("vask::var::BasicDict", d.get_type().c_str());
    EXPECT_STREQ("vask::var::BasicArray", a.get_type().c_str());
    // The containers report masks 0x20 for a dict and 0x10 for an array.
    EXPECT_EQ(0x20, d.get_mask());
    EXPECT_EQ(0x10, a.get_mask());
    EXPECT_TRUE(d.is_dict() && !d.is_array());
    EXPECT_TRUE(a.is_array() && !a.is_dict());
    // Index access on a dict and name access on an array throw InvalidOperationException.
    EXPECT_THROW(d.get(size_t(0)), vask::InvalidOperationException);
    EXPECT_THROW(a.get("x"), vask::InvalidOperationException);
}

TEST_F(Containers, AssignmentFromAnotherContainer) {
    Dict& src = rp.create<Dict>();
    src.set("a", num(1));
    src.set("b", num(2));
    vask::var::Ref to_src;
    // Assigning an IVar& to a Ref binds it, so to_src now refers to src.
    to_src = static_cast<IVar&>(src);

    Dict direct;
    direct.set("old", num(0));
    // Assigning a dict replaces the previous contents, so the "old" entry is gone.
    direct = static_cast<IVar&>(src);
    EXPECT_EQ("a=1;b=2;", walk(direct));

    Dict through_ref;
    through_ref.set("old", num(0));
    // Assigning from a Ref uses the dict it is bound to.
    through_ref = static_cast<IVar&>(to_src);
    EXPECT_EQ("a=1;b=2;", walk(through_ref));

    vask::var::String s("text", vask::pool_allocator<char>());
    try {
        // A String source is refused with "cast from " followed by the source's dump, and the
        // target keeps its entries.
        direct = static_cast<IVar&>(s);
        FAIL() << "no exception";
    } catch (vask::InvalidOperationException& e) {
        EXPECT_STREQ("cast from [vask::var::String]text", e.what());
    }
    EXPECT_EQ("a=1;b=2;", walk(direct));

    Array& list = rp.create<Array>();
    list.set(0, num(5));
    list.set(1, num(6));
    vask::var::Ref to_list;
    to_list = static_cast<IVar&>(list);
    Array other;
    other.set(4, num(9));
    // other had five slots (four nulls and 9 at position 4); after assignment it has exactly the
    // source's two.
    other = static_cast<IVar&>(to_list);
    EXPECT_EQ("0=5;1=6;", walk_array(other));
    Array copied;
    copied = static_cast<IVar&>(list);
    EXPECT_EQ("0=5;1=6;", walk_array(copied));
    // A dict is refused as the source for an array.
    EXPECT_THROW(copied = static_cast<IVar&>(src), vask::InvalidOperationException);
}

TEST_F(Containers, SelfAssignmentLeavesContainersUnchanged) {
    Dict& d = rp.create<Dict>();
    d.set("a", num(1));
    d.set("b", num(2));
    vask::var::Ref to_d;
    to_d = static_cast<IVar&>(d);
    // Assigning a container to itself, directly or through a Ref bound back to it, must keep both
    // entries.
    d = static_cast<IVar&>(d);
    EXPECT_EQ("a=1;b=2;", walk(d));
    d = static_cast<IVar&>(to_d);
    EXPECT_EQ("a=1;b=2;", walk(d));

    Array& a = rp.create<Array>();
    a.set(0, num(1));
    vask::var::Ref to_a;
    to_a = static_cast<IVar&>(a);
    a = static_cast<IVar&>(a);
    a = static_cast<IVar&>(to_a);
    EXPECT_EQ("0=1;", walk_array(a));
}

TEST_F(Containers, DeepCloneCopiesNestedValuesShallowCloneSharesThem) {
    // Unwraps an entry's Ref and returns the address of the value it is bound to.
    auto target = [](IVar& e) { return &static_cast<vask::var::Ref&>(e).ref(); };
    Dict& outer = rp.create<Dict>();
    Dict& inner = rp.create<Dict>();
    Array& list = rp.create<Array>();
    inner.set("x", num(1));
    list.set(0, inner);
    outer.set("inner", inner);
    outer.set("list", list);

    // The shallow clone copies outer, but its entries still refer to inner and list. The deep
    // clone makes new containers at every level, including inner as reached through list.
    IVar& shallow = outer.clone(rp, false);
    IVar& deep = outer.clone(rp, true);
    EXPECT_EQ(&inner, target(shallow["inner"]));
    EXPECT_NE(&inner, target(deep["inner"]));
    EXPECT_NE(&list, target(deep["list"]));
    EXPECT_NE(&inner, target(deep["list"][0]));

    // Writing into the deep copy leaves the original inner at 1.
    deep["inner"]["x"] = 5;
    EXPECT_EQ(1, inner["x"].to_int32());
    // Writing through the shallow copy writes into inner itself. The change is also visible
    // through outer["list"][0], because list holds inner.
    shallow["inner"]["x"] = 6;
    EXPECT_EQ(6, inner["x"].to_int32());
    EXPECT_EQ(5, deep["inner"]["x"].to_int32());
    EXPECT_EQ(6, outer["list"][0]["x"].to_int32());
}

TEST_F(Containers, IteratorHandlesCopyAndAssignPositions) {
    Dict d;
    d.set("a", num(1));
    d.set("b", num(2));
    vask::var::DictIterator it = d.dict_begin();
    vask::var::DictIterator copy(it);  // owns its own position
    ++copy;
    EXPECT_STREQ("a", it->key().c_str());
    EXPECT_STREQ("b", copy->key().c_str());
    // Assignment copies the other handle's position into this handle's own position object.
    it = copy;
    EXPECT_STREQ("b", (*it).key().c_str());
    EXPECT_FALSE(it != copy);
    ++it;
    // Advancing past the last entry makes the iterator equal to dict_end; only != is available to
    // compare.
    EXPECT_FALSE(it != d.dict_end());

    Array a;
    a.set(0, num(1));
    a.set(1, num(2));
    vask::var::ArrayIterator ai = a.array_begin();
    vask::var::ArrayIterator aj(ai);
    ++aj;
    // An array iterator's key is the position, and its value is the element.
    EXPECT_EQ(0u, ai->key());
    EXPECT_EQ(2, aj->value().to_int32());
    ai = aj;
    EXPECT_EQ(1u, ai->key());
    ++ai;
    EXPECT_FALSE(ai != a.array_end());
    // Positions of two different arrays never compare equal.
    Array b;
    EXPECT_TRUE(b.array_begin() != Array().array_begin());
}

// An iterator implementation that belongs to no container of this library.
class ForeignDictImpl : public vask::var::IDictIteratorImpl {
public:
    const vask::string& key() const override { return _key; }
    IVar& value() const override { return Null::null; }
    void assign(const IDictIteratorImpl&) override {}
    bool equal_to(const IDictIteratorImpl&) const override { return true; }
    bool equal_to(const vask::var::IDictConstIteratorImpl&) const override { return true; }
    void iterate() override {}

private:
    // Default-constructed, and returned as the key.
    vask::string _key;
};

TEST_F(Containers, IteratorsRefuseForeignImplementations) {
    Dict d;
    vask::var::DictIterator it = d.dict_begin();
    ForeignDictImpl foreign;
    // Wraps the foreign implementation in a DictIterator, borrowing the real iterator's cloner,
    // destroyer and allocator fields.
    vask::var::DictIterator other(&foreign, it._cloner, it._destroyer, it._p_alloc);
    EXPECT_FALSE(it->equal_to(foreign));
    try {
        // Assigning between handles is refused with BadCastException. The message names the source
        // by its typeid name and the target as DictIteratorImpl.
        it = other;
        FAIL() << "no exception";
    } catch (vask::BadCastException& e) {
        EXPECT_EQ(std::string("from:") + typeid(ForeignDictImpl).name() + " to:DictIteratorImpl",
                  e.what());
    }
    // Copy construction goes through the cloner, which refuses the foreign implementation in the
    // same way.
    EXPECT_THROW(vask::var::DictIterator copy(other), vask::BadCastException);
    // The destroyer leaves the foreign object alone when `other` goes away.
}

// An array kind of another class that claims more elements than any queue
// can hold; only its size is ever asked for.
class OversizedArrayKind : public IVar {
public:
    using IVar::operator=;
    // Accepting assignment without effect is enough, since the test only assigns from this object.
    IVar& operator=(IVar&) override { return *this; }
    vask::string dump(size_t) const override { return vask::string("<oversized>"); }
    void clear() override {}
    vask::string to_string() const override { return dump(0); }
    vask::string get_type() const override { return vask::string("OversizedArrayKind"); }
    // Reports the array kind, so Array's assignment accepts it as a source.
    unsigned short get_mask() const override { return IS_ARRAY; }
    IVar& clone(vask::ResourcePool& rp) const override { return rp.clone(*this); }
    // Half of SIZE_MAX elements exceeds what the array's storage can hold, so assignment fails
    // while sizing rather than while reading elements.
    size_t size() const override { return static_cast<size_t>(-1) / 2; }
};

TEST_F(Containers, GrowthFailuresNameTheGrowingOperation) {
    Array a;
    a.set(0, num(1));
    OversizedArrayKind huge;
    try {
        // The failure reaches the caller as StdException, carrying the std::length_error name and
        // the assignment operator as its function.
        a = static_cast<IVar&>(huge);
        FAIL() << "no exception";
    } catch (vask::StdException& e) {
        EXPECT_STREQ("std::length_error", e.name());
        EXPECT_NE(nullptr, strstr(e.function(), "::operator=(vask::var::IVar&)")) << e.function();
    }
}

TEST_F(Containers, PoolBoundContainersDrawFromThePool) {
    vask_test::counting_mempool pool;
    {
        // The extra parentheses keep the declaration from being parsed as a function declaration.
        Dict d((vask::var::Dict::allocator_type(&pool)));
        d.set("k", num(1));
        size_t entry_blocks = pool.outstanding_blocks();
        // One entry takes one block from the counting pool.
        EXPECT_EQ(1u, entry_blocks);
        {
            // A const dict iterator takes one block from the dict's allocator for its position,
            // and gives it back when it leaves scope.
            vask::var::DictConstIterator it = static_cast<const Dict&>(d).dict_begin();
            EXPECT_EQ(entry_blocks + 1, pool.outstanding_blocks());
        }
        EXPECT_EQ(entry_blocks, pool.outstanding_blocks());

        Array a((vask::pool_allocator<vask::var::Ref>(&pool)));
        a.set(3, num(1));
        size_t with_array = pool.outstanding_blocks();
        // Setting position 3 grows the array's storage from the same pool.
        EXPECT_GT(with_array, entry_blocks);
        {
            vask::var::ArrayIterator it = a.array_begin();  // from the C heap
            EXPECT_EQ(with_array, pool.outstanding_blocks());
        }
        Dict copy(d);  // keeps the source's allocator
        // The copy draws its entries from the pool as well.
        EXPECT_GT(pool.outstanding_blocks(), with_array);
    }
    // Once every container is gone, each block has been returned with its original size, and
    // nothing was freed that the pool did not hand out.
    EXPECT_EQ(0u, pool.outstanding_blocks());
    EXPECT_EQ(0u, pool.size_mismatches());
    EXPECT_EQ(0u, pool.unknown_frees());
}

TEST_F(Containers, GrowthFailuresAreCarriedAsLibraryExceptions) {
    IVar& v = num(1);
    // The largest position must not wrap "grow to idx + 1" around to zero.
    const size_t too_far[] = {static_cast<size_t>(-2), static_cast<size_t>(-1)};
    // For both SIZE_MAX - 1 and SIZE_MAX, set throws StdException naming std::length_error and the
    // set function.
    for (size_t idx : too_far) {
        Array a;
        a.set(0, v);
        try {
            a.set(idx, v);
            ADD_FAILURE() << idx << ": no exception";
        } catch (vask::StdException& e) {
            EXPECT_STREQ("std::length_error", e.name()) << idx;
            EXPECT_NE(nullptr, strstr(e.function(), "::set(")) << idx << " " << e.function();
        }
        // The failed set leaves the single original element in place.
        EXPECT_EQ(1u, a.size()) << idx;
        EXPECT_EQ(1, a[0].to_int32()) << idx;
    }

    // Enough for the empty queue itself, nothing for growing it.
    vask_test::failing_mempool pool(2);
    Array bounded((vask::pool_allocator<vask::var::Ref>(&pool)));
    // Both set and the non-const subscript must grow to 101 slots, so each throws
    // BadAllocException and the size stays 0.
    EXPECT_THROW(bounded.set(100, v), vask::BadAllocException);
    EXPECT_THROW(bounded[100], vask::BadAllocException);
    EXPECT_EQ(0u, bounded.size());

    Array src;
    src.set(99, v);
    try {
        // src has 100 slots (positions 0 to 99). The message opens with the BasicArray function
        // signature and ends with the source's header in parentheses.
        bounded = src;
        FAIL() << "no exception";
    } catch (vask::BadAllocException& e) {
        char tail[96];
        snprintf(tail, sizeof(tail), "([vask::var::BasicArray] this[%p] size[100])}",
                 static_cast<const void*>(&src));
        std::string what = e.what();
        EXPECT_NE(std::string::npos, what.find("{vask::var::BasicArray<")) << what;
        EXPECT_EQ(tail, what.substr(what.size() - strlen(tail))) << what;
    }
}

}  // namespace
