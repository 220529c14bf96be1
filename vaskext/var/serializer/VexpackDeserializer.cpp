#include "vask/var/VexpackDeserializer.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vask/exception/vask_exception.h"
#include "vask/var/Array.h"
#include "vask/var/Bool.h"
#include "vask/var/Dict.h"
#include "vask/var/Null.h"
#include "vask/var/Number.h"
#include "vask/var/ShallowRaw.h"
#include "vask/var/ShallowString.h"
#include "vask/var/String.h"

namespace vask {
namespace var {

using namespace vexpack::protocol;
using vexpack::buffer::Reader;

namespace {

// A number stored little-endian at any alignment.
template <typename T>
T read_number(const void* value) {
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        bits |= uint64_t(bytes[i]) << (8 * i);
    }
    T number;
    if (sizeof(T) == sizeof(uint64_t)) {
        std::memcpy(&number, &bits, sizeof(T));
    } else {
        // Narrow first so that the copy takes the low-order bytes on any host.
        typedef typename std::conditional<
            sizeof(T) == 1, uint8_t,
            typename std::conditional<sizeof(T) == 2, uint16_t, uint32_t>::type>::type narrow_t;
        narrow_t narrow = static_cast<narrow_t>(bits);
        std::memcpy(&number, &narrow, sizeof(T));
    }
    return number;
}

// Every item needs at least three bytes: a fixed-size item two header
// bytes and one value byte, a short variable one its three header bytes.
const unsigned int MIN_ITEM_SIZE = 3;

// A stored item count is data: one that more items than the value's bytes
// could hold is malformed, however the walk would end. Every item ends
// inside its container.
void check_stored_count(unsigned int count, const vexpack::Iterator& container) {
    if (count > (container.length() - sizeof(long_pack)) / MIN_ITEM_SIZE) {
        VASK_THROW(vask::ParseErrorException) << "bad data";
    }
}

// Counts the nesting of the decoder for as long as one container is open.
class DepthGuard {
public:
    explicit DepthGuard(size_t& depth) : _depth(depth) {
        if (++_depth > VexpackDeserializer::MAX_DEPTH) {
            --_depth;
            VASK_THROW(vask::ParseErrorException)
                << "nesting deeper than " << VexpackDeserializer::MAX_DEPTH << " levels";
        }
    }
    ~DepthGuard() { --_depth; }

private:
    size_t& _depth;
};

}  // namespace

size_t getVexpackSize(const vexpack::Buffer& buffer) {
    const unsigned char t = buffer.read<unsigned char>(0);
    if ((t & KIND_MASK) == 0) {
        return 0;
    }
    // Sums are 64-bit: a huge stated length must come out as a huge need,
    // never wrap to a small one.
    if (t & FIXED_SIZE_MASK) {
        if (buffer.capacity() < sizeof(short_item)) {
            return sizeof(short_item);
        }
        return buffer.read<short_item>(0).size();
    }
    if (t & SHORT_HEADER_FLAG) {
        if (buffer.capacity() < sizeof(short_vitem)) {
            return sizeof(short_vitem);
        }
        return buffer.read<short_vitem>(0).size();
    }
    if (buffer.capacity() < sizeof(long_vitem)) {
        return sizeof(long_vitem);
    }
    return buffer.read<long_vitem>(0).size();
}

VexpackDeserializer::VexpackDeserializer(ResourcePool& rp)
    : _rp(rp), _pres(&Null::null), _copy_opt(DEEP), _depth(0) {}

VexpackDeserializer::~VexpackDeserializer() {}

int VexpackDeserializer::set_opt(int /*optname*/, const void* /*optval*/, size_t /*optlen*/) {
    return -1;
}

size_t VexpackDeserializer::try_deserialize(const void* buf, size_t max_size) {
    if (buf == nullptr) {
        VASK_THROW(vask::NullPointerException) << "buf is NULL";
    }
    // The format's offsets are 32-bit: a larger buffer is read through its
    // first 4 GiB - 1 bytes, which no item can outgrow without failing.
    const unsigned int size =
        max_size > UINT32_MAX ? UINT32_MAX : static_cast<unsigned int>(max_size);
    vexpack::Buffer buffer(const_cast<void*>(buf), size);
    const size_t need = getVexpackSize(buffer);
    if (need == 0) {
        VASK_THROW(vask::ParseErrorException)
            << "bad vexpack data, unknown vexpack item type, buffer size:" << max_size;
    }
    if (max_size < need) {
        return need;
    }
    const vexpack::Iterator it = Reader::getIterator(buffer);
    _depth = 0;
    IVar* result;
    const unsigned char type = it.getType();
    if (type == TYPE_OBJECT || type == TYPE_ARRAY || type == TYPE_ISOARRAY ||
        type == TYPE_OBJECT_ISOARRAY) {
        Reader reader(buffer);
        result = &_deserialize_container(reader, it);
    } else {
        // A scalar needs no reader.
        result = &_deserialize_scalar(it);
    }
    _pres = result;
    return need;
}

IVar& VexpackDeserializer::_deserialize_value(const Reader& reader, const vexpack::Iterator& it) {
    const unsigned char type = it.getType();
    if (type == TYPE_OBJECT || type == TYPE_ARRAY || type == TYPE_ISOARRAY ||
        type == TYPE_OBJECT_ISOARRAY) {
        Reader nested(reader, it);
        return _deserialize_container(nested, it);
    }
    return _deserialize_scalar(it);
}

IVar& VexpackDeserializer::_deserialize_container(Reader& reader, const vexpack::Iterator& it) {
    DepthGuard guard(_depth);
    switch (it.getType()) {
        case TYPE_OBJECT:
            check_stored_count(reader.count(), it);
            return _deserialize_dict(reader);
        case TYPE_OBJECT_ISOARRAY:
            return _deserialize_objectisoarray(reader);
        case TYPE_ISOARRAY:
            // Its count is measured from its bytes.
            return _deserialize_array(reader);
        default:
            check_stored_count(reader.count(), it);
            return _deserialize_array(reader);
    }
}

IVar& VexpackDeserializer::_deserialize_scalar(const vexpack::Iterator& it) {
    const void* value = it.value();
    switch (it.getType()) {
        case TYPE_INT8:
            return _rp.create<Number<signed char> >(read_number<signed char>(value));
        case TYPE_INT16:
            return _rp.create<Number<short> >(read_number<short>(value));
        case TYPE_INT32:
            return _rp.create<Number<int> >(read_number<int>(value));
        case TYPE_INT64:
            return _rp.create<Number<long long> >(read_number<long long>(value));
        case TYPE_UINT8:
            return _rp.create<Number<unsigned char> >(read_number<unsigned char>(value));
        case TYPE_UINT16:
            return _rp.create<Number<unsigned short> >(read_number<unsigned short>(value));
        case TYPE_UINT32:
            return _rp.create<Number<unsigned int> >(read_number<unsigned int>(value));
        case TYPE_UINT64:
            return _rp.create<Number<unsigned long long> >(read_number<unsigned long long>(value));
        case TYPE_BOOL:
            return _rp.create<Bool>(*static_cast<const unsigned char*>(value) != 0);
        case TYPE_FLOAT:
            return _rp.create<Number<float> >(read_number<float>(value));
        case TYPE_DOUBLE:
            return _rp.create<Number<double> >(read_number<double>(value));
        case TYPE_STRING:
        case TYPE_SHORT_STRING: {
            const unsigned long length = it.length();
            const pool_allocator<char> alloc(&_rp.get_mempool());
            if (length == 0) {
                return _rp.create<String>(alloc);
            }
            const char* text = static_cast<const char*>(value);
            if (_copy_opt == DEEP) {
                return _rp.create<String>(text, length - 1, alloc);
            }
            return _rp.create<ShallowString>(text, length - 1);
        }
        case TYPE_BINARY:
        case TYPE_SHORT_BINARY: {
            const unsigned int length = it.length();
            const void* bytes = value;
            if (_copy_opt == DEEP) {
                bytes = _rp.clone_raw(value, length);
            }
            return _rp.create<ShallowRaw>(bytes, length);
        }
        case TYPE_NULL:
            return Null::null;
        default:
            VASK_THROW(vask::BadArgumentException) << "invalid dunpack item type " << it.getType();
    }
}

IVar& VexpackDeserializer::_deserialize_dict(Reader& reader) {
    const pool_allocator<char> key_alloc(&_rp.get_mempool());
    Dict& dict = _rp.create<Dict>(Dict::allocator_type(&_rp.get_mempool()));
    vexpack::ObjectIterator item;
    while (reader.next(item)) {
        // The value first, then its name, so a bad name is found only
        // after the value decoded.
        IVar& value = _deserialize_value(reader, item);
        const vask::string key(item.getName(), key_alloc);
        dict[key] = value;
    }
    return dict;
}

IVar& VexpackDeserializer::_deserialize_array(Reader& reader) {
    Array& array = _rp.create<Array>(pool_allocator<Ref>(&_rp.get_mempool()));
    vexpack::Iterator item;
    while (reader.next(item)) {
        IVar& value = _deserialize_value(reader, item);
        array.set(array.size(), value);
    }
    return array;
}

// The table comes by columns, each field an array or isoarray of the
// column's values; it leaves as an array of row dictionaries.
IVar& VexpackDeserializer::_deserialize_objectisoarray(Reader& reader) {
    Array& rows = _rp.create<Array>(pool_allocator<Ref>(&_rp.get_mempool()));
    const unsigned int field = reader.count();
    if (field > 128) {
        VASK_THROW(vask::OutOfBoundException) << "too many isoarray fields! found " << field;
    }
    if (field == 0) {
        return rows;
    }
    vexpack::ObjectIterator first;
    if (!reader.next(first)) {
        VASK_THROW(vask::OutOfBoundException) << "cannot fetch field 0/" << field;
    }
    reader.reset();
    const Reader first_field(reader, first);
    const unsigned int size = first_field.count();
    // An isoarray's count is measured from its bytes; any other field
    // states its own, which must not size the rows beyond what its bytes
    // could hold.
    if (first.getType() != TYPE_ISOARRAY) {
        check_stored_count(size, first);
    }
    Dict* children = _rp.create_array<Dict>(size, Dict::allocator_type(&_rp.get_mempool()));
    for (unsigned int j = 0; j < size; ++j) {
        rows.set(j, children[j]);
    }
    const pool_allocator<char> name_alloc(&_rp.get_mempool());
    for (unsigned int i = 0; i < field; ++i) {
        vexpack::ObjectIterator column;
        if (!reader.next(column)) {
            VASK_THROW(vask::OutOfBoundException) << "cannot fetch field  " << i << "/" << field;
        }
        Reader column_reader(reader, column);
        const vask::string name(column.getName(), column.getNameLength() - 1, name_alloc);
        vexpack::Iterator element;
        for (unsigned int j = 0; j < size; ++j) {
            if (!column_reader.next(element)) {
                VASK_THROW(vask::OutOfBoundException) << "cannot fetch item from field  " << i
                                                      << "/" << field << " named " << name.c_str();
            }
            children[j].set(name, _deserialize_value(column_reader, element));
        }
    }
    return rows;
}

}  // namespace var
}  // namespace vask
