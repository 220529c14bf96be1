/*
 * Parses JSON-like text into a value tree whose nodes are created in a ResourcePool. deserialize
 * resets the cursor, line and depth; deserialize_value then dispatches on the token class of the
 * current byte to the object, array, number, string, literal or unhex readers, which call back
 * into it for nested values. Besides standard JSON it takes single-quoted strings, sends a leading
 * '+' to the number reader, and reads unhex("...") as raw bytes. All readers share the cursor _cur
 * and the scratch string _str_buf, so one object parses one text at a time. Errors throw and get a
 * line, column and text excerpt appended.
 */
#include "vaskext/var/serializer/JsonDeserializer.h"

#include "vask/exception/vask_exception.h"
#include "vask/var/Array.h"
#include "vask/var/Bool.h"
#include "vask/var/Dict.h"
#include "vask/var/Null.h"
#include "vask/var/ShallowRaw.h"
#include "vask/var/String.h"

namespace vask {
namespace var {

namespace {

// A literal's class comes from its first byte only ('t', 'f', 'n', 'u'); deserialize_value checks
// the remaining letters itself.
constexpr JsonDeserializer::token_map_t make_token_map() {
    JsonDeserializer::token_map_t map{};
    map._v[static_cast<unsigned char>(' ')] = JsonDeserializer::WHITE_SPACE;
    map._v[static_cast<unsigned char>('\t')] = JsonDeserializer::WHITE_SPACE;
    map._v[static_cast<unsigned char>('\r')] = JsonDeserializer::WHITE_SPACE;
    map._v[static_cast<unsigned char>('\n')] = JsonDeserializer::WHITE_SPACE;
    map._v[static_cast<unsigned char>('{')] = JsonDeserializer::OBJECT_BEGIN;
    map._v[static_cast<unsigned char>('}')] = JsonDeserializer::OBJECT_END;
    map._v[static_cast<unsigned char>('[')] = JsonDeserializer::ARRAY_BEGIN;
    map._v[static_cast<unsigned char>(']')] = JsonDeserializer::ARRAY_END;
    map._v[static_cast<unsigned char>('(')] = JsonDeserializer::LPAREN;
    map._v[static_cast<unsigned char>(')')] = JsonDeserializer::RPAREN;
    map._v[static_cast<unsigned char>('+')] = JsonDeserializer::NUMBER_LITERAL;
    map._v[static_cast<unsigned char>('-')] = JsonDeserializer::NUMBER_LITERAL;
    for (int c = '0'; c <= '9'; ++c) {
        map._v[c] = JsonDeserializer::NUMBER_LITERAL;
    }
    map._v[static_cast<unsigned char>('"')] = JsonDeserializer::STRING_LITERAL;
    map._v[static_cast<unsigned char>('\'')] = JsonDeserializer::STRING_LITERAL;
    map._v[static_cast<unsigned char>('t')] = JsonDeserializer::TRUE_LITERAL;
    map._v[static_cast<unsigned char>('f')] = JsonDeserializer::FALSE_LITERAL;
    map._v[static_cast<unsigned char>('n')] = JsonDeserializer::NULL_LITERAL;
    map._v[static_cast<unsigned char>('u')] = JsonDeserializer::UNHEX_LITERAL;
    map._v[static_cast<unsigned char>(',')] = JsonDeserializer::COMMA;
    map._v[static_cast<unsigned char>(':')] = JsonDeserializer::COLON;
    return map;
}

// Maps the byte after a backslash to the byte it stands for. Bytes not set here read as 0, which
// deserialize_string takes to mean there is no simple escape.
constexpr JsonDeserializer::byte_map_t make_unescape_map() {
    JsonDeserializer::byte_map_t map{};
    map._v[static_cast<unsigned char>('"')] = '"';
    map._v[static_cast<unsigned char>('\'')] = '\'';
    map._v[static_cast<unsigned char>('\\')] = '\\';
    map._v[static_cast<unsigned char>('/')] = '/';
    map._v[static_cast<unsigned char>('b')] = '\b';
    map._v[static_cast<unsigned char>('f')] = '\f';
    map._v[static_cast<unsigned char>('n')] = '\n';
    map._v[static_cast<unsigned char>('r')] = '\r';
    map._v[static_cast<unsigned char>('t')] = '\t';
    return map;
}

// Digit values for both letter cases; any other byte reads as 0 and so adds 0 in
// deserialize_unhex.
constexpr JsonDeserializer::hex_map_t make_hex_map() {
    JsonDeserializer::hex_map_t map{};
    for (int c = '0'; c <= '9'; ++c) {
        map._v[c] = static_cast<short>(c - '0');
    }
    for (int c = 'a'; c <= 'f'; ++c) {
        map._v[c] = static_cast<short>(c - 'a' + 10);
        map._v[c - 'a' + 'A'] = static_cast<short>(c - 'a' + 10);
    }
    return map;
}

// The bytes that end a run of plain string text: the end of the text, the
// backslash and the delimiter, for each of the two delimiters.
struct stop_map_t {
    bool _v[256];
};

constexpr stop_map_t make_stop_map(char delimiter) {
    stop_map_t map{};
    // The NUL entry stops every scan at the end of the text, so scan_plain never runs past the
    // terminator.
    map._v[0] = true;
    map._v[static_cast<unsigned char>('\\')] = true;
    map._v[static_cast<unsigned char>(delimiter)] = true;
    return map;
}

constexpr stop_map_t STOP_DOUBLE_QUOTED = make_stop_map('"');
constexpr stop_map_t STOP_SINGLE_QUOTED = make_stop_map('\'');

// The end of the run of plain text that starts at p.
inline const char* scan_plain(const char* p, char delimiter) {
    const stop_map_t& stop = delimiter == '"' ? STOP_DOUBLE_QUOTED : STOP_SINGLE_QUOTED;
    while (!stop._v[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return p;
}

// How much text the position suffix shows on each side of the error.
const long POSITION_BEFORE = 30;

}  // namespace

constexpr JsonDeserializer::token_map_t JsonDeserializer::_s_token_map = make_token_map();
constexpr JsonDeserializer::byte_map_t JsonDeserializer::_s_unescape_map = make_unescape_map();
constexpr JsonDeserializer::hex_map_t JsonDeserializer::_s_hex_map = make_hex_map();

// The scratch string _str_buf comes from the pool, with the pool's allocator, and is reused by
// every string read.
JsonDeserializer::JsonDeserializer(vask::ResourcePool& rp)
    : _unescape_chinese(false),
      _encoding(GBK),
      _rp(rp),
      _str_buf(rp.create<vask::string>(rp.get_allocator())),
      _begin(NULL),
      _cur(NULL),
      _cur_line(0),
      _cur_line_begin(NULL),
      _depth(0) {}

IVar& JsonDeserializer::deserialize(const char* text) {
    if (text == NULL) {
        VASK_THROW(vask::NullPointerException) << "text can't be NULL";
    }
    _begin = text;
    _cur = text;
    _cur_line_begin = text;
    _cur_line = 1;
    _depth = 0;
    try {
        return deserialize_value();
    } catch (vask::Exception& e) {
        _append_position(e);
        throw;
    }
}

void JsonDeserializer::_append_position(vask::Exception& e) const {
    // Shows at most POSITION_BEFORE (30) bytes before the cursor. With _cur 45 bytes into the
    // text, the excerpt starts at byte 15; near the start of the text it starts at _begin.
    const char* from = _cur - _begin > POSITION_BEFORE ? _cur - POSITION_BEFORE : _begin;
    e << "{JsonDeserializer line[" << _cur_line << "] col[" << current_column() << "] json[";
    e.push(from, static_cast<size_t>(_cur - from));
    // "~!~" marks the error point and is followed by at most 20 bytes of the rest of the text.
    e.pushf("~!~%.20s] }", _cur);
}

inline void JsonDeserializer::_skip() {
    while (_s_token_map[static_cast<unsigned char>(*_cur)] == WHITE_SPACE) {
        // A newline advances the line count and records where the line begins, for the error
        // position.
        if (*_cur == '\n') {
            ++_cur_line;
            _cur_line_begin = _cur;
        }
        ++_cur;
    }
}

inline void JsonDeserializer::_enter() {
    // _depth is raised on entering each object or array and lowered when it closes normally. After
    // an exception it stays raised, and the next deserialize call resets it.
    if (++_depth > MAX_NESTING_DEPTH) {
        VASK_THROW(vask::ParseErrorException)
            << "nesting deeper than " << MAX_NESTING_DEPTH << " levels";
    }
}

IVar& JsonDeserializer::deserialize_value() {
    _skip();
    switch (_s_token_map[static_cast<unsigned char>(*_cur)]) {
        case OBJECT_BEGIN:
            return deserialize_object();
        case ARRAY_BEGIN:
            return deserialize_array();
        case NUMBER_LITERAL:
            // The number reader is given &_cur as its end pointer.
            return smart_deserialize_number(_rp, _cur, &_cur);
        case STRING_LITERAL: {
            // Most literals hold no escape: they are copied once, straight
            // from the text, instead of through the scratch string.
            const char* begin = _cur + 1;
            const char* end = scan_plain(begin, *_cur);
            // If the scan stopped at the closing quote, there was no escape. Otherwise it stopped
            // at a backslash or at the end of the text, and deserialize_string reparses from the
            // opening quote, which _cur still points at.
            if (*end == *_cur) {
                _cur = end + 1;
                return _rp.create<String>(begin, static_cast<size_t>(end - begin),
                                          _rp.get_allocator());
            }
            deserialize_string();
            return _rp.create<String>(_str_buf);
        }
        case TRUE_LITERAL:
            // The && chain stops at the first mismatch, so a text that ends early in NUL is never
            // read past its terminator.
            if (_cur[1] == 'r' && _cur[2] == 'u' && _cur[3] == 'e') {
                _cur += 4;
                return _rp.create<Bool>(true);
            }
            break;
        case FALSE_LITERAL:
            if (_cur[1] == 'a' && _cur[2] == 'l' && _cur[3] == 's' && _cur[4] == 'e') {
                _cur += 5;
                return _rp.create<Bool>(false);
            }
            break;
        case NULL_LITERAL:
            if (_cur[1] == 'u' && _cur[2] == 'l' && _cur[3] == 'l') {
                _cur += 4;
                return _rp.create<Null>();
            }
            break;
        case UNHEX_LITERAL:
            if (_cur[1] == 'n' && _cur[2] == 'h' && _cur[3] == 'e' && _cur[4] == 'x') {
                // The cursor is still on 'u'; deserialize_unhex skips the five letters.
                return deserialize_unhex();
            }
            break;
        default:
            break;
    }
    VASK_THROW(vask::ParseErrorException);
}

IVar& JsonDeserializer::deserialize_object() {
    _enter();
    Dict& dict = _rp.create<Dict>(Dict::allocator_type(&_rp.get_mempool()));
    ++_cur;
    _skip();
    if (_s_token_map[static_cast<unsigned char>(*_cur)] == OBJECT_END) {
        ++_cur;
        --_depth;
        return dict;
    }
    // Keys must be quoted strings.
    if (_s_token_map[static_cast<unsigned char>(*_cur)] != STRING_LITERAL) {
        VASK_THROW(vask::ParseErrorException);
    }
    for (;;) {
        // The key is read into _str_buf and looked up before the value is parsed, because the
        // value's own strings overwrite _str_buf.
        deserialize_string();
        // Map entries never move, so the entry stays valid while the value
        // (which reuses _str_buf) is read.
        IVar& entry = dict[_str_buf];
        _skip();
        if (_s_token_map[static_cast<unsigned char>(*_cur)] != COLON) {
            VASK_THROW(vask::ParseErrorException);
        }
        ++_cur;
        entry = deserialize_value();
        _skip();
        token_t token = _s_token_map[static_cast<unsigned char>(*_cur)];
        if (token == OBJECT_END) {
            ++_cur;
            --_depth;
            return dict;
        }
        if (token != COMMA) {
            VASK_THROW(vask::ParseErrorException);
        }
        ++_cur;
        _skip();
        // This test after a comma rejects a trailing comma, as in {"a":1,}.
        if (_s_token_map[static_cast<unsigned char>(*_cur)] != STRING_LITERAL) {
            VASK_THROW(vask::ParseErrorException);
        }
    }
}

IVar& JsonDeserializer::deserialize_array() {
    _enter();
    Array& array = _rp.create<Array>(Array::allocator_type(&_rp.get_mempool()));
    ++_cur;
    _skip();
    // An empty array closes at once. Otherwise each element is stored at index i, and a comma
    // followed by ']' fails inside deserialize_value, so [1,] is rejected.
    if (_s_token_map[static_cast<unsigned char>(*_cur)] != ARRAY_END) {
        for (int i = 0;; ++i) {
            IVar& value = deserialize_value();
            array[i] = value;
            _skip();
            token_t token = _s_token_map[static_cast<unsigned char>(*_cur)];
            if (token == ARRAY_END) {
                break;
            }
            if (token != COMMA) {
                VASK_THROW(vask::ParseErrorException);
            }
            ++_cur;
        }
    }
    ++_cur;
    --_depth;
    return array;
}

void JsonDeserializer::deserialize_string() {
    const char delimiter = *_cur;
    ++_cur;
    _str_buf.clear();
    const char* run = _cur;
    for (;;) {
        // Each pass copies one run of plain text and then handles what stopped it: the delimiter,
        // the end of the text or a backslash. Example: "a\tb" appends "a", pushes a tab byte for
        // \t, then appends "b" and returns past the closing quote.
        _cur = scan_plain(_cur, delimiter);
        char c = *_cur;
        if (_cur != run) {
            _str_buf.append(run, _cur);
        }
        if (c == delimiter) {
            ++_cur;
            return;
        }
        if (c == '\0') {
            break;
        }
        // A backslash.
        char next = _cur[1];
        if (next == 'u') {
            deserialize_unicode();
        } else if (_s_unescape_map[static_cast<unsigned char>(next)] != 0) {
            _str_buf.push_back(_s_unescape_map[static_cast<unsigned char>(next)]);
            _cur += 2;
        } else if (next != '\0') {
            _str_buf.append(_cur, 2);
            _cur += 2;
        } else {
            // A backslash at the end of the text steps onto the NUL and fails like an unterminated
            // string.
            ++_cur;
            break;
        }
        run = _cur;
    }
    VASK_THROW(vask::ParseErrorException) << "expect:" << delimiter << " get:\\0";
}

void JsonDeserializer::deserialize_unicode() {
    // The || chain stops at the first NUL, so none of the four digit positions is read past the
    // terminator.
    if (_cur[2] == '\0' || _cur[3] == '\0' || _cur[4] == '\0' || _cur[5] == '\0') {
        VASK_THROW(vask::ParseErrorException);
    }
    _str_buf.append(_cur, 6);
    _cur += 6;
}

IVar& JsonDeserializer::deserialize_unhex() {
    _cur += 5;
    _skip();
    if (_s_token_map[static_cast<unsigned char>(*_cur)] != LPAREN) {
        VASK_THROW(vask::ParseErrorException) << "expect:( get:" << *_cur;
    }
    ++_cur;
    _skip();
    if (_s_token_map[static_cast<unsigned char>(*_cur)] != STRING_LITERAL) {
        VASK_THROW(vask::ParseErrorException) << "expect:' or \" get:" << *_cur;
    }
    // The hex text goes through deserialize_string, so any escapes in it are processed first and
    // count toward its length.
    deserialize_string();
    size_t length = _str_buf.size();
    // Two hex digits make one byte, so an odd count cannot be split.
    if (length % 2 != 0) {
        VASK_THROW(vask::ParseErrorException)
            << "length of the string can't be odd! str[" << _str_buf.c_str() << "] length["
            << static_cast<unsigned long>(length) << "]";
    }
    _skip();
    if (_s_token_map[static_cast<unsigned char>(*_cur)] != RPAREN) {
        VASK_THROW(vask::ParseErrorException) << "expect:) get:" << *_cur;
    }
    ++_cur;
    size_t n = length / 2;
    char* bytes = static_cast<char*>(_rp.create_raw(n));
    const char* hex = _str_buf.c_str();
    for (size_t k = 0; k < n; ++k) {
        // High digit times 16 plus low digit: "4a" gives 4 * 16 + 10 = 74.
        bytes[k] = static_cast<char>(_s_hex_map[static_cast<unsigned char>(hex[2 * k])] * 16 +
                                     _s_hex_map[static_cast<unsigned char>(hex[2 * k + 1])]);
    }
    // The bytes are in pool storage from create_raw; the ShallowRaw is given their pointer and
    // count.
    return _rp.create<ShallowRaw>(bytes, static_cast<unsigned long>(n));
}

}  // namespace var
}  // namespace vask
