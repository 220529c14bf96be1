// In-place destruction of values whose storage the caller keeps and frees
// itself (the hash table's nodes).
#pragma once

#include <type_traits>

namespace vask {

template <typename T>
inline void vask_destruct(T* p) {
    p->~T();
}

template <typename ForwardIterator>
inline void __vask_destroy_aux(ForwardIterator first, ForwardIterator last, std::false_type) {
    for (; first != last; ++first) {
        vask_destruct(&*first);
    }
}

// Values without a destructor need no walk.
template <typename ForwardIterator>
inline void __vask_destroy_aux(ForwardIterator, ForwardIterator, std::true_type) {}

template <typename ForwardIterator>
inline void vask_destruct(ForwardIterator first, ForwardIterator last) {
    // Taken from the dereference so that iterators without iterator_traits
    // members (the hash table's) work too.
    typedef typename std::remove_cv<typename std::remove_reference<decltype(*first)>::type>::type
        value_type;
    __vask_destroy_aux(first, last, std::is_trivially_destructible<value_type>());
}

}  // namespace vask
