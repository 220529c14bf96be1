/*
 * Implements the byte string for char over pool_allocator; the explicit instantiation at the end
 * is the one built here. Each owned buffer holds capacity + 1 bytes taken from a copy of the
 * string's allocator, and the byte at _length is kept zero. Capacity 0 stands for a static
 * one-byte empty text that is neither written nor freed. Appends grow through reserve(), which at
 * least doubles the capacity, while assignment allocates exactly the size it needs. A write whose
 * source may lie in the string's own buffer goes through copy_bytes, and append finds its own
 * piece again after the buffer moves.
 */
#include "vask/containers/string/vask_string.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "vask/exception/vask_exception.h"
#include "vask/vask_memcpy.h"

namespace vask {

namespace {

// A sum that would wrap saturates, so that the growth it asks for is
// refused by _s_create_cstring instead of yielding a too-small buffer.
inline size_t saturating_add(size_t a, size_t b) {
    // The test b > max - a cannot itself wrap. Example: a = max - 1 and b = 2 give max - a = 1, so
    // the result is max (npos), which _s_create_cstring rejects.
    return b > static_cast<size_t>(-1) - a ? static_cast<size_t>(-1) : a + b;
}

// The larger of the need and twice the old capacity.
inline size_t grown_capacity(size_t old_capacity, size_t need) {
    // Doubling is skipped when it would wrap, and the need alone is used. Example: old capacity 10
    // and need 12 give 20; old 10 and need 50 give 50.
    size_t doubled = old_capacity > static_cast<size_t>(-1) / 2 ? need : old_capacity * 2;
    return need > doubled ? need : doubled;
}

// Both ends are inclusive, so a pointer at a text's terminating zero counts as inside.
// std::less_equal gives a total order even for pointers into unrelated blocks, where the built-in
// <= does not.
inline bool points_into(const char* p, const char* begin, const char* end) {
    std::less_equal<const char*> le;
    return le(begin, p) && le(p, end);
}

// The source may lie inside the destination's own buffer (a string assigned
// or appended a piece of itself); only disjoint ranges may go to xmemcpy.
inline void copy_bytes(char* dest, const char* src, size_t n) {
    if (n == 0) {
        return;
    }
    // Each test asks whether one range's start lies within the other's n bytes, and either hit
    // means overlap. Example: dest 100, src 103 and n 5 put 103 inside 100..104, so memmove runs.
    if (points_into(src, dest, dest + n - 1) || points_into(dest, src, src + n - 1)) {
        memmove(dest, src, n);
    } else {
        xmemcpy(dest, src, n);
    }
}

}  // namespace

template <typename CharT, typename Alloc>
CharT* basic_string<CharT, Alloc>::_s_create_cstring(size_t capacity, const Alloc& alloc) {
    // Every capacity-0 string points at this one zero byte instead of owning memory;
    // _s_destroy_cstring returns early on capacity 0, so the byte is never released.
    static CharT empty_text[1] = {0};
    if (capacity == 0) {
        return empty_text;
    }
    if (capacity == npos) {
        // One byte more for the zero would wrap to an empty block.
        VASK_THROW(BadAllocException)
            << "__capacity[" << static_cast<unsigned long>(capacity) << "]";
    }
    Alloc allocator(alloc);
    // The terminating zero is not counted in capacity, hence + 1; writing it at once makes the new
    // block a valid empty text.
    CharT* cstr = allocator.allocate(capacity + 1);
    cstr[0] = 0;
    return cstr;
}

template <typename CharT, typename Alloc>
CharT* basic_string<CharT, Alloc>::_s_clone_cstring(const CharT* cstr, size_t len,
                                                    const Alloc& alloc) {
    static CharT empty_text[1] = {0};
    if (cstr == NULL) {
        VASK_THROW(NullPointerException) << "cstr";
    }
    if (len == 0) {
        return empty_text;
    }
    CharT* clone = _s_create_cstring(len, alloc);
    xmemcpy(clone, cstr, len);
    clone[len] = 0;
    return clone;
}

template <typename CharT, typename Alloc>
void basic_string<CharT, Alloc>::_s_destroy_cstring(CharT* cstr, size_t capacity,
                                                    const Alloc& alloc) {
    // A borrowed buffer belongs elsewhere, and capacity 0 means the static text, so neither is
    // released. The size given back matches the capacity + 1 that _s_create_cstring allocated.
    if (_shallow_copy || capacity == 0) {
        return;
    }
    Alloc allocator(alloc);
    allocator.deallocate(cstr, capacity + 1);
}

template <typename CharT, typename Alloc>
size_t basic_string<CharT, Alloc>::_s_cstring_len(const CharT* cstr) {
    if (cstr == NULL) {
        VASK_THROW(NullPointerException) << "cstr";
    }
    return strlen(cstr);
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>::basic_string()
    : _dataplus(Alloc(), _s_create_cstring(0, Alloc())),
      _length(0),
      _capacity(0),
      _shallow_copy(false) {}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>::basic_string(const Alloc& alloc)
    : _dataplus(alloc, _s_create_cstring(0, alloc)),
      _length(0),
      _capacity(0),
      _shallow_copy(false) {}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>::basic_string(const CharT* cstr, const Alloc& alloc)
    : _dataplus(alloc, _s_create_cstring(0, alloc)),
      _length(0),
      _capacity(0),
      _shallow_copy(false) {
    // The length is measured first so that the clone can go by length. A NULL cstr throws
    // NullPointerException here, after the initialisers have set the empty state.
    size_t len = _s_cstring_len(cstr);
    _dataplus._str = _s_clone_cstring(cstr, len, alloc);
    _length = _capacity = len;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>::basic_string(const CharT* cstr, size_t len, const Alloc& alloc)
    : _dataplus(alloc, _s_clone_cstring(cstr, len, alloc)),
      _length(len),
      _capacity(len),
      _shallow_copy(false) {}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>::basic_string(const basic_string& other)
    : _dataplus(other._allocator(), other._dataplus._str),
      _length(other._length),
      _capacity(other._length),
      _shallow_copy(other._shallow_copy) {
    // A shallow source's pointer, already copied in the initialiser, is kept; with _shallow_copy
    // set, this copy never frees it either.
    if (!_shallow_copy) {
        // Cloned by length, so embedded NULs survive the copy.
        _dataplus._str = _s_clone_cstring(other._dataplus._str, other._length, _allocator());
    }
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>::basic_string(const basic_string& other, size_t begin_pos,
                                         size_t sub_str_len, const Alloc& alloc)
    : _dataplus(alloc, _s_create_cstring(0, alloc)),
      _length(0),
      _capacity(0),
      _shallow_copy(false) {
    // Out-of-range arguments are clamped, not rejected. Example: begin_pos 10 on a 4-byte text
    // becomes 4, sub_str_len is then cut to 0, and the result is empty. npos as the length means
    // "to the end".
    if (begin_pos > other._length) {
        begin_pos = other._length;
    }
    if (sub_str_len > other._length - begin_pos) {
        sub_str_len = other._length - begin_pos;
    }
    _dataplus._str = _s_clone_cstring(other._dataplus._str + begin_pos, sub_str_len, alloc);
    _length = _capacity = sub_str_len;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>::~basic_string() {
    _s_destroy_cstring(_dataplus._str, _capacity, _allocator());
}

template <typename CharT, typename Alloc>
CharT& basic_string<CharT, Alloc>::operator[](int idx) {
    // Forwarding to the const overload keeps the bounds rule in one place; the const_cast only
    // removes the const this call added.
    const basic_string& self = *this;
    return const_cast<CharT&>(self[idx]);
}

template <typename CharT, typename Alloc>
const CharT& basic_string<CharT, Alloc>::operator[](int idx) const {
    // Checked in 64 bits so that a text longer than INT_MAX cannot turn the
    // bound negative; the message keeps the int form.
    long long len = static_cast<long long>(_length);
    if (idx >= 0 && idx < len) {
        return _dataplus._str[idx];
    }
    // Example on a 5-byte text: -1 gives index 4 and -5 gives index 0, while -6 fails both tests
    // and throws.
    if (idx < 0 && -static_cast<long long>(idx) <= len) {
        return _dataplus._str[len + idx];
    }
    int bound = static_cast<int>(_length);
    VASK_THROW(OutOfBoundException)
        << "index[" << idx << "] bound[" << -bound << "~" << bound - 1 << "]";
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc> basic_string<CharT, Alloc>::substr(size_t pos, size_t n) const {
    return basic_string(*this, pos, n);
}

template <typename CharT, typename Alloc>
void basic_string<CharT, Alloc>::_make_empty() {
    _length = 0;
    // A capacity-0 string points at the shared static text, already zero;
    // leaving it unwritten keeps it free of cross-thread writes.
    if (_capacity != 0) {
        _dataplus._str[0] = 0;
    }
}

template <typename CharT, typename Alloc>
void basic_string<CharT, Alloc>::clear() {
    _make_empty();
}

template <typename CharT, typename Alloc>
void basic_string<CharT, Alloc>::reserve(size_t capacity) {
    if (_capacity >= capacity) {
        return;
    }
    size_t new_capacity = grown_capacity(_capacity, capacity);
    // The new buffer exists before the old one is touched, so a failed
    // allocation leaves the string as it was.
    CharT* cstr = _s_create_cstring(new_capacity, _allocator());
    // _length + 1 copies the terminating zero as well; for a capacity-0 string, that is the single
    // byte of the static text.
    xmemcpy(cstr, _dataplus._str, _length + 1);
    _s_destroy_cstring(_dataplus._str, _capacity, _allocator());
    _dataplus._str = cstr;
    _capacity = new_capacity;
    _shallow_copy = false;
}

template <typename CharT, typename Alloc>
void basic_string<CharT, Alloc>::_assign(const CharT* src, size_t len) {
    if (len == 0) {
        _make_empty();
        return;
    }
    // Only a larger source needs a new block, sized exactly to len with no doubling. Otherwise the
    // bytes go into the current buffer, which the source may overlap, hence copy_bytes.
    if (_capacity < len) {
        CharT* cstr = _s_create_cstring(len, _allocator());
        // xmemcpy is enough here: the fresh block cannot overlap src, and the old buffer, which
        // src may lie in, is released only after the copy.
        xmemcpy(cstr, src, len);
        _s_destroy_cstring(_dataplus._str, _capacity, _allocator());
        _dataplus._str = cstr;
        _capacity = len;
        _shallow_copy = false;
    } else {
        copy_bytes(_dataplus._str, src, len);
    }
    _dataplus._str[len] = 0;
    _length = len;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::operator=(const basic_string& other) {
    if (&other != this) {
        // By length: a text that starts with a NUL byte is still a text.
        _assign(other._dataplus._str, other._length);
    }
    return *this;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::operator=(const CharT* cstr) {
    if (cstr == NULL) {
        _make_empty();
    } else if (cstr != _dataplus._str) {
        _assign(cstr, strlen(cstr));
    }
    return *this;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::append(const basic_string& other) {
    return append(other._dataplus._str, other._length);
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::append(const CharT* cstr) {
    return append(cstr, _s_cstring_len(cstr));
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::append(const CharT* cstr, size_t len) {
    if (cstr == NULL) {
        VASK_THROW(NullPointerException) << "cstr";
    }
    if (len == 0) {
        return *this;
    }
    // A piece of this very string would dangle once reserve() moves the text.
    bool own_text = points_into(cstr, _dataplus._str, _dataplus._str + _length);
    // The offset is taken before reserve() so that the piece can be found again in the moved
    // buffer. Example: appending the last 3 bytes of a 5-byte text records offset 2.
    size_t offset = own_text ? static_cast<size_t>(cstr - _dataplus._str) : 0;
    reserve(saturating_add(_length, len));
    if (own_text) {
        cstr = _dataplus._str + offset;
    }
    copy_bytes(_dataplus._str + _length, cstr, len);
    _length += len;
    _dataplus._str[_length] = 0;
    return *this;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::append(const CharT* begin,
                                                               const CharT* end) {
    // Both ends must be non-null; an empty or reversed range (begin >= end) appends nothing.
    if (begin == NULL || end == NULL) {
        VASK_THROW(NullPointerException) << "__begin[" << static_cast<const void*>(begin)
                                         << "] > __end[" << static_cast<const void*>(end) << "]";
    }
    if (begin < end) {
        append(begin, static_cast<size_t>(end - begin));
    }
    return *this;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::append(size_t n, CharT chr) {
    if (n == 0) {
        return *this;
    }
    reserve(saturating_add(_length, n));
    // memset writes no terminator, so the zero is placed after the n copies of chr.
    memset(_dataplus._str + _length, chr, n);
    _length += n;
    _dataplus._str[_length] = 0;
    return *this;
}

template <typename CharT, typename Alloc>
void basic_string<CharT, Alloc>::push_back(CharT chr) {
    reserve(saturating_add(_length, 1));
    _dataplus._str[_length] = chr;
    ++_length;
    _dataplus._str[_length] = 0;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::_do_vappendf(const char* format,
                                                                     va_list ap) {
    // No format, nothing to print: the text buffer treats it the same way.
    if (format == NULL) {
        return *this;
    }
    // free_space excludes the zero byte. Example: capacity 8 holding 5 bytes leaves 3 free, and
    // vsnprintf gets 4 so that it can write 3 characters plus the zero.
    size_t free_space = _capacity - _length;
    va_list copy;
    // One vsnprintf call may consume its va_list, so each print gets its own va_copy and ap stays
    // usable for the second pass.
    va_copy(copy, ap);
    // With no buffer yet, a print with a NULL target and size 0 only measures the output.
    int n = _capacity == 0 ? vsnprintf(NULL, 0, format, copy)
                           : vsnprintf(_dataplus._str + _length, free_space + 1, format, copy);
    va_end(copy);
    // A negative result is an output error; the text stays as it was, with its zero restored.
    if (n < 0) {
        if (_capacity != 0) {
            _dataplus._str[_length] = 0;
        }
        return *this;
    }
    // n is the full length the output needs, not the count written, so a value above free_space
    // means the first print was cut. Example: 3 free bytes and a 7-byte result lead to
    // reserve(_length + 7) and a second print.
    if (static_cast<size_t>(n) > free_space) {
        // The cut first print overwrote the terminating zero; put it back so
        // that a failed growth leaves the old text intact.
        if (_capacity != 0) {
            _dataplus._str[_length] = 0;
        }
        reserve(saturating_add(_length, static_cast<size_t>(n)));
        va_copy(copy, ap);
        // The second print writes its own zero inside the capacity + 1 bytes.
        vsnprintf(_dataplus._str + _length, _capacity - _length + 1, format, copy);
        va_end(copy);
    }
    _length += static_cast<size_t>(n);
    return *this;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::vappendf(const char* format, va_list ap) {
    return _do_vappendf(format, ap);
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::appendf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    _do_vappendf(format, ap);
    va_end(ap);
    return *this;
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::vsetf(const char* format, va_list ap) {
    // clear() keeps the buffer, so setf reuses the old capacity.
    clear();
    return _do_vappendf(format, ap);
}

template <typename CharT, typename Alloc>
basic_string<CharT, Alloc>& basic_string<CharT, Alloc>::setf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vsetf(format, ap);
    va_end(ap);
    return *this;
}

template <typename CharT, typename Alloc>
int basic_string<CharT, Alloc>::compare(const CharT* cstr) const {
    return _s_compare(_dataplus._str, _length, cstr, _s_cstring_len(cstr));
}

// The header declares this instantiation extern, so every user links to the one built here.
template class basic_string<char, pool_allocator<char> >;

}  // namespace vask
