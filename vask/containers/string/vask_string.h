// The library's text string: length-counted, always NUL-terminated bytes
// (embedded NULs allowed) whose storage comes from a pool_allocator, so a
// string bound to a pool draws from it and one without a pool uses the C heap.
// Indexing takes signed positions (-1 is the last byte), appendf/setf print
// in place, an empty string owns no memory, and errors are vask exceptions.
// The string owns its buffer; one thread at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vask/AutoBuffer.h"
#include "vask/pool/vask_poolalloc.h"

namespace vask {

template <typename CharT, typename Alloc = pool_allocator<CharT> >
class basic_string {
    // vsnprintf and the byte-wise comparison only make sense for bytes.
    static_assert(std::is_same<CharT, char>::value, "vask::basic_string holds bytes");

public:
    typedef Alloc allocator_type;
    static constexpr size_t npos = static_cast<size_t>(-1);

    basic_string();
    explicit basic_string(const Alloc& alloc);
    basic_string(const CharT* cstr, const Alloc& alloc = Alloc());
    basic_string(const CharT* cstr, size_t len, const Alloc& alloc = Alloc());
    basic_string(const basic_string& other);
    // The bytes of other from begin_pos on, at most sub_str_len of them; both
    // are clamped to other's text.
    basic_string(const basic_string& other, size_t begin_pos, size_t sub_str_len,
                 const Alloc& alloc = Alloc());
    ~basic_string();

    const CharT* c_str() const { return _dataplus._str; }
    size_t size() const { return _length; }
    size_t length() const { return _length; }
    size_t capacity() const { return _capacity; }
    bool empty() const { return _length == 0; }

    // 0 .. size()-1 from the front, -size() .. -1 from the back; anything
    // else, size() included, throws OutOfBoundException.
    CharT& operator[](int idx);
    const CharT& operator[](int idx) const;

    // Always on the C heap, whatever this string's allocator.
    basic_string substr(size_t pos = 0, size_t n = npos) const;

    void clear();
    void reserve(size_t capacity);

    basic_string& operator=(const basic_string& other);
    // NULL or "" empties the string.
    basic_string& operator=(const CharT* cstr);

    basic_string& append(const basic_string& other);
    basic_string& append(const CharT* cstr);
    basic_string& append(const CharT* cstr, size_t len);
    basic_string& append(const CharT* begin, const CharT* end);
    basic_string& append(size_t n, CharT chr);
    void push_back(CharT chr);

    basic_string& appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    basic_string& vappendf(const char* format, va_list ap);
    basic_string& setf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    basic_string& vsetf(const char* format, va_list ap);

    // Byte-wise as unsigned; on a common prefix the longer string is greater.
    // Inline because dictionary lookups call it at every tree level.
    int compare(const basic_string& other) const {
        return _s_compare(_dataplus._str, _length, other._dataplus._str, other._length);
    }
    int compare(const CharT* cstr) const;

private:
    struct _alloc_hider_t : public Alloc {
        _alloc_hider_t(const Alloc& alloc, CharT* str) : Alloc(alloc), _str(str) {}
        CharT* _str;
    };

    static CharT* _s_create_cstring(size_t capacity, const Alloc& alloc);
    static CharT* _s_clone_cstring(const CharT* cstr, size_t len, const Alloc& alloc);
    void _s_destroy_cstring(CharT* cstr, size_t capacity, const Alloc& alloc);
    static size_t _s_cstring_len(const CharT* cstr);
    static int _s_compare(const CharT* a, size_t a_len, const CharT* b, size_t b_len);

    const Alloc& _allocator() const { return _dataplus; }
    void _make_empty();
    void _assign(const CharT* src, size_t len);
    basic_string& _do_vappendf(const char* format, va_list ap);

    _alloc_hider_t _dataplus;
    size_t _length;
    size_t _capacity;
    // Set when _str is borrowed: never released, shared by copies.
    bool _shallow_copy;
};

// Names are short and mostly differ early: eight bytes at a time, read in
// big-endian order so that the first differing byte decides, costs less than
// a call into the C library.
template <typename CharT, typename Alloc>
inline int basic_string<CharT, Alloc>::_s_compare(const CharT* a, size_t a_len, const CharT* b,
                                                  size_t b_len) {
    size_t common = a_len < b_len ? a_len : b_len;
    size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        uint64_t wa;
        uint64_t wb;
        memcpy(&wa, a + i, 8);
        memcpy(&wb, b + i, 8);
        if (wa != wb) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            wa = __builtin_bswap64(wa);
            wb = __builtin_bswap64(wb);
#endif
            return wa < wb ? -1 : 1;
        }
    }
    for (; i < common; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return a_len > b_len ? 1 : (a_len < b_len ? -1 : 0);
}

typedef basic_string<char, pool_allocator<char> > string;

extern template class basic_string<char, pool_allocator<char> >;

template <typename CharT, typename Alloc>
inline bool operator<(const basic_string<CharT, Alloc>& a, const basic_string<CharT, Alloc>& b) {
    return a.compare(b) < 0;
}

template <typename CharT, typename Alloc>
inline bool operator==(const basic_string<CharT, Alloc>& a, const basic_string<CharT, Alloc>& b) {
    return a.size() == b.size() && a.compare(b) == 0;
}

template <typename CharT, typename Alloc>
inline bool operator!=(const basic_string<CharT, Alloc>& a, const basic_string<CharT, Alloc>& b) {
    return !(a == b);
}

template <typename CharT, typename Alloc>
inline bool operator==(const basic_string<CharT, Alloc>& a, const CharT* cstr) {
    return a.compare(cstr) == 0;
}

template <typename CharT, typename Alloc>
inline bool operator!=(const basic_string<CharT, Alloc>& a, const CharT* cstr) {
    return a.compare(cstr) != 0;
}

// Appends the text up to its first NUL.
inline AutoBuffer& operator<<(AutoBuffer& buf, const string& str) {
    return buf << str.c_str();
}

}  // namespace vask
