// The JSON reader: one NUL-terminated text to a tree of values owned by a
// resource pool. Its grammar is wider than standard JSON (strings in single
// quotes, unhex("..") raw-byte literals, a leading '+' on numbers, every
// real number strtod reads, inf and nan among them) and narrower in one
// point: \uXXXX escapes are kept as their six bytes, so that writing the
// string back reproduces them. Text after the first complete value is not
// examined. Every vask exception that leaves deserialize carries the
// position: "{JsonDeserializer line[..] col[..] json[..~!~..] }".
//
// A reader is used by one thread at a time; its tables are constant data.
#pragma once

#include "vask/ResourcePool.h"
#include "vask/containers/string/vask_string.h"
#include "vaskext/var/serializer/ITextDeserializer.h"
#include "vaskext/var/serializer/smart_number.h"

namespace vask {
namespace var {

class JsonDeserializer : public ITextDeserializer {
public:
    enum output_encoding_t { GBK = 0 };

    enum token_t : unsigned char {
        END = 0,
        WHITE_SPACE = 1,
        OBJECT_BEGIN = 2,
        OBJECT_END = 3,
        ARRAY_BEGIN = 4,
        ARRAY_END = 5,
        LPAREN = 6,
        RPAREN = 7,
        NUMBER_LITERAL = 8,
        STRING_LITERAL = 9,
        TRUE_LITERAL = 10,
        FALSE_LITERAL = 11,
        NULL_LITERAL = 12,
        UNHEX_LITERAL = 13,
        COMMA = 14,
        COLON = 15,
    };

    // Objects and arrays nest by recursion; deeper input is refused with
    // vask::ParseErrorException before it can exhaust the stack.
    static constexpr int MAX_NESTING_DEPTH = 512;

    // Byte-indexed tables, constant-initialised so that readers built during
    // static initialisation of other units see them filled.
    struct token_map_t {
        token_t _v[256];
        token_t operator[](unsigned char c) const { return _v[c]; }
    };
    struct byte_map_t {
        char _v[256];
        char operator[](unsigned char c) const { return _v[c]; }
    };
    struct hex_map_t {
        short _v[256];
        short operator[](unsigned char c) const { return _v[c]; }
    };
    static const token_map_t _s_token_map;
    static const byte_map_t _s_unescape_map;
    static const hex_map_t _s_hex_map;

    // The scratch string is created in rp and lives as long as rp.
    explicit JsonDeserializer(vask::ResourcePool& rp);
    ~JsonDeserializer() override {}

    // Parses one value; may be called again for another text.
    IVar& deserialize(const char* text) override;

    // The position reached by the last deserialize (after a failure, the
    // place of the error). The first byte of the text is column 1; after a
    // newline, the byte following it is column 2.
    int current_line() const { return _cur_line; }
    int current_column() const { return static_cast<int>(_cur - _cur_line_begin) + 1; }

protected:
    virtual IVar& deserialize_value();
    virtual IVar& deserialize_object();
    virtual IVar& deserialize_array();
    // Reads the literal at _cur into _str_buf.
    virtual void deserialize_string();
    virtual void deserialize_unicode();
    virtual IVar& deserialize_unhex();

private:
    JsonDeserializer(const JsonDeserializer&);
    JsonDeserializer& operator=(const JsonDeserializer&);

    void _skip();
    void _enter();
    // Appends the error position to a message.
    void _append_position(vask::Exception& e) const;

    // Kept for the layout of the class: \u escapes are never decoded, so
    // nothing reads these two.
    [[maybe_unused]] bool _unescape_chinese;
    [[maybe_unused]] output_encoding_t _encoding;
    vask::ResourcePool& _rp;
    vask::string& _str_buf;
    const char* _begin;
    const char* _cur;
    int _cur_line;
    const char* _cur_line_begin;
    int _depth;
};

}  // namespace var
}  // namespace vask
