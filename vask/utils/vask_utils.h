// Small functors shared by the containers.
#pragma once

namespace vask {

// Key extractor of the hash table: the key is the pair's first member.
template <typename Pair>
struct pair_first {
    typedef typename Pair::first_type first_type;

    const first_type& operator()(const Pair& p) const { return p.first; }
};

}  // namespace vask
