// Fixed-size chained hash map of the logging library's registry. The bucket
// count is fixed by create(); nodes come from blocks of 1024 that are only
// freed by clear(), and there is no removal. Keys and values are copied as
// bytes. Not thread-safe: the registry guards it with its own mutex.
#pragma once

#include <stdlib.h>
#include <sys/mman.h>

#include <type_traits>

#include "qvlib/src/qv_log.h"

namespace vexspace {

template <typename K, typename V>
class hash_map {
    static_assert(std::is_trivially_copyable<K>::value && std::is_trivially_copyable<V>::value,
                  "keys and values are copied as bytes");

public:
    typedef unsigned int (*hash_fn)(const K& key);
    // Non-zero when the two keys differ.
    typedef int (*compare_fn)(const K& a, const K& b);
    typedef void (*list_fn)(const K& key, V& value, void* param);

    static constexpr int BLOCK_NODES = 1024;

    hash_map() = default;
    ~hash_map() { clear(); }
    hash_map(const hash_map&) = delete;
    hash_map& operator=(const hash_map&) = delete;

    // 0, or -1 after a diagnostic; a map created before is cleared first.
    int create(int n, hash_fn hash, compare_fn compare) {
        clear();
        if (n <= 0) {
            qv_writelog(2, "[0][%s:%d]invalid input hn[%d] <=0", __FILE__, __LINE__, n);
            return -1;
        }
        if (hash == nullptr || compare == nullptr) {
            qv_writelog(2, "[0][%s:%d]unvalid hash_num[%d] or unvalid hash or compare function",
                        __FILE__, __LINE__, n);
            return -1;
        }
        size_t bucket_bytes = sizeof(node*) * static_cast<size_t>(n);
        _buckets = allocate_buckets(static_cast<size_t>(n));
        if (_buckets == nullptr) {
            qv_writelog(2, "[0][%s:%d] [HASH ERROR] Fail to new a hash bucket table [%zu].",
                        __FILE__, __LINE__, bucket_bytes);
            return -1;
        }
        if (!add_block()) {
            qv_writelog(2, "[0][%s:%d][HASH ERROR] Fail to new a hash block [%zu]", __FILE__,
                        __LINE__, sizeof(block));
            release_buckets(_buckets, static_cast<size_t>(n));
            _buckets = nullptr;
            return -1;
        }
        _bucket_count = n;
        _hash = hash;
        _compare = compare;
        return 0;
    }

    // 0 when found (value copied out), 2 when absent, -1 without a table.
    int get(const K& key, V* value) const {
        if (_buckets == nullptr) {
            return -1;
        }
        for (const node* n = _buckets[bucket_of(key)]; n != nullptr; n = n->next) {
            if (_compare(n->key, key) == 0) {
                if (value != nullptr) {
                    *value = n->value;
                }
                return 0;
            }
        }
        return 2;
    }

    // 0 when inserted or overwritten, 1 when present and overwrite is 0
    // (value left unchanged), 3 out of memory, -1 without a table. A new
    // node goes to the end of its chain.
    int set(const K& key, const V& value, int overwrite) {
        if (_buckets == nullptr) {
            return -1;
        }
        node** link = &_buckets[bucket_of(key)];
        for (; *link != nullptr; link = &(*link)->next) {
            if (_compare((*link)->key, key) == 0) {
                if (overwrite == 0) {
                    return 1;
                }
                (*link)->value = value;
                return 0;
            }
        }
        if (_blocks->left == 0 && !add_block()) {
            qv_writelog(2, "[0][%s:%d][HASH ERROR] Fail to new a Hash Block[%zu]", __FILE__,
                        __LINE__, sizeof(block));
            qv_writelog(2, "[0][%s:%d][HASH] malloc memory error", __FILE__, __LINE__);
            return 3;
        }
        node* fresh = &_blocks->nodes[--_blocks->left];
        fresh->key = key;
        fresh->value = value;
        fresh->next = nullptr;
        *link = fresh;
        ++_size;
        return 0;
    }

    // Calls fn for every node, buckets in order, each chain from its head.
    int list(list_fn fn, void* param) {
        if (_buckets == nullptr || fn == nullptr) {
            return -1;
        }
        for (int b = 0; b < _bucket_count; ++b) {
            for (node* n = _buckets[b]; n != nullptr; n = n->next) {
                fn(n->key, n->value, param);
            }
        }
        return 0;
    }

    // Frees buckets and blocks; the map needs create() again.
    void clear() {
        while (_blocks != nullptr) {
            block* next = _blocks->next;
            free(_blocks);
            _blocks = next;
        }
        release_buckets(_buckets, static_cast<size_t>(_bucket_count));
        _buckets = nullptr;
        _bucket_count = 0;
        _size = 0;
    }

    size_t size() const { return _size; }

private:
    struct node {
        K key;
        V value;
        node* next;
    };
    struct block {
        block* next;
        int left;  // nodes still free, handed out from the end downwards
        node nodes[BLOCK_NODES];
    };

    // The bucket table comes straight from the kernel, whose pages read as
    // zero until written: only the pages of buckets in use are ever touched.
    // The registry's table is 80 KiB and a command uses a few buckets of it;
    // calloc would clear it all, some 20 page faults at every start.
    static node** allocate_buckets(size_t count) {
        void* table = mmap(nullptr, count * sizeof(node*), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return table == MAP_FAILED ? nullptr : static_cast<node**>(table);
    }
    static void release_buckets(node** table, size_t count) {
        if (table != nullptr) {
            munmap(table, count * sizeof(node*));
        }
    }

    bool add_block() {
        block* fresh = static_cast<block*>(malloc(sizeof(block)));
        if (fresh == nullptr) {
            return false;
        }
        fresh->next = _blocks;
        fresh->left = BLOCK_NODES;
        _blocks = fresh;
        return true;
    }

    int bucket_of(const K& key) const {
        return static_cast<int>(_hash(key) % static_cast<unsigned int>(_bucket_count));
    }

    node** _buckets = nullptr;
    int _bucket_count = 0;
    block* _blocks = nullptr;
    size_t _size = 0;
    hash_fn _hash = nullptr;
    compare_fn _compare = nullptr;
};

}  // namespace vexspace
