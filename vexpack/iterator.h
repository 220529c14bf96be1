// Cursors over one vexpack item, or one element of an isoarray, filled by
// vexpack::Reader. They point into the reader's buffer and stay valid only
// while its bytes do.
#pragma once

namespace vexpack {

template <typename BufferT>
class Reader;
class Buffer;

class Iterator {
public:
    Iterator() : _value_length(0), _type(0), _value(nullptr), _offset(0) {}

    // The first value byte, inside the buffer; length() bytes are readable.
    const void* value() const { return _value; }
    // The item's type byte; for an isoarray element the element type.
    unsigned char getType() const { return _type; }
    unsigned int length() const { return _value_length; }
    // Offset of the item's header, or of the isoarray element itself.
    unsigned int offset() const { return _offset; }

protected:
    friend class Reader<Buffer>;

    unsigned int _value_length;
    unsigned char _type;
    const void* _value;
    unsigned int _offset;
};

class ObjectIterator : public Iterator {
public:
    ObjectIterator() : _name(nullptr), _name_length(0) {}

    // The item's name; throws vask::ParseErrorException "bad data" for an
    // unnamed item or a name whose last byte is not NUL.
    const char* getName() const;
    // Length of the stored name, counting its NUL.
    unsigned char getNameLength() const { return _name_length; }

protected:
    friend class Reader<Buffer>;

    const char* _name;
    unsigned char _name_length;
};

}  // namespace vexpack
