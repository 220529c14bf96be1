// Cursor over the items of one vexpack container (object, array, isoarray,
// object-isoarray). Decodes in place: nothing is copied or allocated, and
// every header, name and value is bounds-checked before it is handed out.
// Malformed data throws vask::ParseErrorException "bad data", reads outside
// the bytes vask::OutOfBoundException "Buffer overflow". A reader is a small
// value for the caller's stack, valid while the buffer's bytes are; one
// thread at a time.
#pragma once

#include "vexpack/buffer.h"
#include "vexpack/iterator.h"
#include "vexpack/protocol.h"

namespace vexpack {

template <typename BufferT>
class Reader {
public:
    typedef BufferT buffer;

    // A cursor over the container at offset 0 of buffer.
    explicit Reader(const buffer& buffer);
    // A cursor over the container item it, which parent yielded.
    Reader(const Reader& parent, const Iterator& it);

    // Fills it with the next live item (or isoarray element) and returns
    // true; returns false at the container's end. Deleted items are skipped.
    bool next(Iterator& it);
    bool next(ObjectIterator& it);

    // The stored item count, or the element count of an isoarray. Walks
    // never stop on it; it is only as trustworthy as the data.
    unsigned int count() const { return _count; }
    // Starts the walk again from the first item.
    void reset() { _offset = _start; }

    // The top item of buffer, which must not be a deleted one.
    static Iterator getIterator(const buffer& buffer);

private:
    void init();
    template <typename It>
    bool _next(It& it, ObjectIterator* named);

    const buffer* _buffer;
    unsigned int _start = 0;
    unsigned int _offset = 0;
    unsigned int _limit = 0;
    unsigned int _count = 0;
    unsigned char _type = 0;
    unsigned char _isotype = 0;
    unsigned int _size = 0;
};

extern template class Reader<Buffer>;

// The names under which the deserializer knows the reader.
namespace buffer {
typedef vexpack::Buffer buffer;
typedef vexpack::Reader<vexpack::Buffer> Reader;
}  // namespace buffer

}  // namespace vexpack
