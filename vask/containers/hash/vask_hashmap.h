// Keyed table with a bucket count fixed at create(): the base library's
// map for configuration sections, constraint functions and semaphore
// caches. Answers with the HT_* result codes (or -1); creation errors are
// printed on standard output. Pairs live until erased, cleared or the map
// is destroyed; a map is never copied. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <utility>

#include "vask/alloc/vask_alloc.h"
#include "vask/alloc/vask_sample_alloc.h"
#include "vask/containers/hash/vask_hash_fun.h"
#include "vask/containers/hash/vask_hashtable.h"
#include "vask/utils/vask_utils.h"

namespace vask {

template <class K, class V, class HashFun = xhash<K>, class Equl = std::equal_to<K>,
          class Alloc = vask_sample_alloc<vask_alloc<K>, 256> >
class hashmap {
public:
    typedef std::pair<K, V> value_type;
    typedef vask_hashtable<K, value_type, HashFun, Equl, pair_first<value_type>, Alloc> table_type;
    typedef typename table_type::iterator iterator;
    typedef typename table_type::const_iterator const_iterator;

    hashmap() {}
    ~hashmap() { destroy(); }
    // A copy would share the nodes and free them twice.
    hashmap(const hashmap&) = delete;
    hashmap& operator=(const hashmap&) = delete;

    // Replaces any current contents. A refused count leaves the table as it
    // was; a failed bucket allocation leaves it not created.
    int create(size_t bitems, const HashFun& /*hf*/ = HashFun(), const Equl& /*eq*/ = Equl()) {
        // Beyond this the bucket array's byte size no longer fits a size_t.
        if (bitems >= size_t(-1) / sizeof(void*)) {
            fprintf(stdout, "[error][%s:%d]too large bitems, overflower\n", __FILE__, __LINE__);
            return -1;
        }
        if (bitems == 0) {
            fprintf(stdout, "[error][%s:%d]bitems == 0\n", __FILE__, __LINE__);
            return -1;
        }
        destroy();
        if (_ht.recreate(bitems) != 0) {
            fprintf(stdout, "[error][%s:%d]recreate error when create hash bitems[%lu]\n", __FILE__,
                    __LINE__, static_cast<unsigned long>(bitems));
            return -1;
        }
        return 0;
    }

    int destroy() { return _ht.destroy(); }
    int clear() { return _ht.clear(); }
    size_t size() const { return _ht.size(); }

    int get(const K& k, V* val) {
        value_type* pair = _ht.find(HashFun()(k), k);
        if (pair == NULL) {
            return HT_NOT_FOUND;
        }
        if (val != NULL) {
            *val = pair->second;
        }
        return HT_FOUND;
    }

    value_type* find(const K& k) { return _ht.find(HashFun()(k), k); }
    const value_type* find(const K& k) const { return _ht.find(HashFun()(k), k); }

    // flag 0 keeps the value of a present key; any other flag replaces it.
    int set(const K& k, const V& val, int flag) { return _ht.set_map(HashFun()(k), k, val, flag); }

    int erase(const K& k) { return _ht.erase(HashFun()(k), k); }

    iterator begin() { return _ht.begin(); }
    iterator end() { return _ht.end(); }
    const_iterator begin() const { return static_cast<const table_type&>(_ht).begin(); }
    const_iterator end() const { return static_cast<const table_type&>(_ht).end(); }

private:
    table_type _ht;
};

}  // namespace vask
