#include "vexpack/reader.h"

#include <cstdint>

#include "vask/exception/vask_exception.h"

namespace vexpack {

using namespace protocol;

namespace {

// One item header, whichever of the three records it was read from.
struct item_header {
    unsigned char type;
    unsigned char name_len;
    unsigned int name_offset;
    unsigned int content_len;

    uint64_t content_offset() const { return uint64_t(name_offset) + name_len; }
    uint64_t size() const { return content_offset() + content_len; }
};

template <typename Record>
item_header describe(const Record& h) {
    return item_header{h.type, h.name_len, h.name_offset(), h.content_len()};
}

item_header read_item(const Buffer& buffer, unsigned int offset) {
    unsigned char t = buffer.read<unsigned char>(offset);
    if (t & FIXED_SIZE_MASK) {
        return describe(buffer.read<short_item>(offset));
    }
    if (t & SHORT_HEADER_FLAG) {
        return describe(buffer.read<short_vitem>(offset));
    }
    return describe(buffer.read<long_vitem>(offset));
}

// Offsets are 32-bit; a header whose lengths would carry one past that
// is malformed, never a reason to wrap around and read earlier bytes.
unsigned int checked_offset(uint64_t offset) {
    if (offset > UINT32_MAX) {
        VASK_THROW(vask::ParseErrorException) << "bad data";
    }
    return static_cast<unsigned int>(offset);
}

}  // namespace

const char* ObjectIterator::getName() const {
    if (_name == nullptr || _name[_name_length - 1] != '\0') {
        VASK_THROW(vask::ParseErrorException) << "bad data";
    }
    return _name;
}

template <typename BufferT>
Reader<BufferT>::Reader(const buffer& bytes) : _buffer(&bytes) {
    init();
}

template <typename BufferT>
Reader<BufferT>::Reader(const Reader& parent, const Iterator& it)
    : _buffer(parent._buffer), _offset(it._offset) {
    init();
    // A child reaching past its parent would walk the parent's later items
    // again as its own, and nesting such children doubles the work with
    // every level.
    if (_limit > parent._limit) {
        VASK_THROW(vask::ParseErrorException) << "bad data";
    }
}

template <typename BufferT>
void Reader<BufferT>::init() {
    const unsigned int o = _offset;
    const unsigned char t = _buffer->template read<unsigned char>(o);
    _type = t;
    if (t == TYPE_OBJECT || t == TYPE_ARRAY || t == TYPE_OBJECT_ISOARRAY) {
        const long_vitem& h = _buffer->template read<long_vitem>(o);
        // A value shorter than its item count would take the count from
        // the bytes of whatever follows.
        if (h.content_len() < sizeof(long_pack)) {
            VASK_THROW(vask::ParseErrorException) << "bad data";
        }
        const unsigned int count_offset = checked_offset(uint64_t(o) + h.content_offset());
        _count = _buffer->template read<long_pack>(count_offset).item_count();
        _limit = checked_offset(uint64_t(o) + h.size());
        _offset = _start = count_offset + sizeof(long_pack);
        _size = _limit - o;
    } else if (t == TYPE_ISOARRAY) {
        const long_vitem& h = _buffer->template read<long_vitem>(o);
        // An empty value has no element type of its own.
        if (h.content_len() == 0) {
            VASK_THROW(vask::ParseErrorException) << "bad data";
        }
        const unsigned int type_offset = checked_offset(uint64_t(o) + h.content_offset());
        const unsigned char e = _buffer->template read<isoarray>(type_offset).type;
        _isotype = e;
        if ((e & FIXED_SIZE_MASK) == 0 || e == (e & FIXED_SIZE_MASK)) {
            VASK_THROW(vask::ParseErrorException) << "bad data";
        }
        _limit = checked_offset(uint64_t(o) + h.size());
        _offset = _start = type_offset + sizeof(isoarray);
        _count = (_limit - _start) / (e & FIXED_SIZE_MASK);
        _size = _limit - o;
    } else {
        VASK_THROW(vask::ParseErrorException) << "bad data";
    }
}

template <typename BufferT>
template <typename It>
bool Reader<BufferT>::_next(It& it, ObjectIterator* named) {
    if (_offset >= _limit) {
        return false;
    }
    if (_type == TYPE_ISOARRAY) {
        const unsigned int width = _isotype & FIXED_SIZE_MASK;
        // Trailing bytes too few for a whole element are not one: the
        // element count rounds them away, and reading on would take bytes
        // from beyond the container.
        if (_limit - _offset < width) {
            return false;
        }
        it._type = _isotype;
        it._offset = _offset;
        it._value_length = width;
        it._value = _buffer->ptr(_offset, width);
        _offset += width;
        return true;
    }
    while ((_buffer->template read<unsigned char>(_offset) & KIND_MASK) == 0) {
        // A deleted item is stepped over unread.
        _offset = checked_offset(_offset + read_item(*_buffer, _offset).size());
        if (_offset > _limit) {
            VASK_THROW(vask::ParseErrorException) << "bad data";
        }
        if (_offset == _limit) {
            return false;
        }
    }
    const item_header h = read_item(*_buffer, _offset);
    const unsigned int next_offset = checked_offset(_offset + h.size());
    const unsigned int value_offset = static_cast<unsigned int>(_offset + h.content_offset());
    it._type = h.type;
    it._offset = _offset;
    it._value_length = h.content_len;
    it._value = _buffer->ptr(value_offset, h.content_len);
    if (named != nullptr) {
        named->_name_length = h.name_len;
        named->_name =
            h.name_len == 0
                ? nullptr
                : static_cast<const char*>(_buffer->ptr(_offset + h.name_offset, h.name_len));
    }
    // Checked after the reads, so bytes missing from the buffer still show
    // as an overflow; an item that merely ends past its container is
    // malformed.
    if (next_offset > _limit) {
        VASK_THROW(vask::ParseErrorException) << "bad data";
    }
    _offset = next_offset;
    return true;
}

template <typename BufferT>
bool Reader<BufferT>::next(Iterator& it) {
    return _next(it, nullptr);
}

template <typename BufferT>
bool Reader<BufferT>::next(ObjectIterator& it) {
    return _next(it, &it);
}

template <typename BufferT>
Iterator Reader<BufferT>::getIterator(const buffer& bytes) {
    const unsigned char t = bytes.template read<unsigned char>(0);
    if ((t & KIND_MASK) == 0) {
        VASK_THROW(vask::ParseErrorException) << "bad data";
    }
    const item_header h = read_item(bytes, 0);
    Iterator it;
    it._type = t;
    it._offset = 0;
    it._value_length = h.content_len;
    it._value = bytes.ptr(static_cast<unsigned int>(h.content_offset()), h.content_len);
    return it;
}

template class Reader<Buffer>;

}  // namespace vexpack
