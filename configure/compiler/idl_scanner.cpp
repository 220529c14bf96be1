#include "configure/compiler/idl_scanner.h"

#include <limits.h>
#include <string.h>

namespace confIDL {

namespace {

// The part of a # comment kept for the line-directive test; a longer
// comment is consumed but its tail is dropped.
const size_t kKeptComment = 2047;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_id_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_id_char(char c) {
    return is_id_start(c) || is_digit(c);
}

// A file of two thousand million lines is not a constraint file; the count
// stops rather than wraps.
void next_line(meta_t* loc) {
    if (loc->lineno < INT_MAX) ++loc->lineno;
}

// "# N?\"name\"": the next line is line N of the named file.
bool line_directive(const char* text, size_t size, int* line, idl_str_t* file) {
    if (size < 2 || text[0] != '#' || text[1] != ' ') return false;
    size_t i = 2;
    long long number = 0;
    size_t digits_start = i;
    while (i < size && is_digit(text[i])) {
        if (number < INT_MAX) number = number * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digits_start) return false;
    ++i;  // exactly one separating character, whatever it is
    if (i >= size || text[i] != '"') return false;
    size_t name_start = ++i;
    while (i < size && text[i] != '"') ++i;
    if (i >= size || i == name_start) return false;
    *line = number > INT_MAX ? INT_MAX : static_cast<int>(number);
    *file = idl_str_t(text + name_start, i - name_start);
    return true;
}

int keyword_code(const char* begin, size_t size) {
    static const struct {
        const char* text;
        int code;
    } kKeywords[] = {
        {"raw", token::KW_RAW},         {"char", token::KW_CHAR},
        {"uchar", token::KW_UCHAR},     {"int8_t", token::KW_INT8},
        {"uint8_t", token::KW_UINT8},   {"int16_t", token::KW_INT16},
        {"uint16_t", token::KW_UINT16}, {"int32_t", token::KW_INT32},
        {"uint32_t", token::KW_UINT32}, {"int64_t", token::KW_INT64},
        {"uint64_t", token::KW_UINT64}, {"float", token::KW_FLOAT},
        {"double", token::KW_DOUBLE},   {"string", token::KW_STRING},
        {"struct", token::KW_STRUCT},   {"overwrite", token::KW_OVERWRITE},
    };
    for (const auto& k : kKeywords) {
        if (strlen(k.text) == size && memcmp(k.text, begin, size) == 0) return k.code;
    }
    return token::ID;
}

// The length of the number at p (0 when there is none) and whether it is
// an INTEGER or a DOUBLE. Digits alone are an INTEGER; a fraction or an
// exponent (e and digits, no sign) makes a DOUBLE.
size_t number_at(const char* p, const char* end, int* code) {
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q < end && is_digit(*q)) ++q;
    bool integral = q > digits;
    bool fraction = false;
    if (q + 1 < end && *q == '.' && is_digit(q[1])) {
        q += 2;
        while (q < end && is_digit(*q)) ++q;
        fraction = true;
    }
    if (!integral && !fraction) return 0;
    bool exponent = false;
    if (q + 1 < end && (*q == 'e' || *q == 'E') && is_digit(q[1])) {
        q += 2;
        while (q < end && is_digit(*q)) ++q;
        exponent = true;
    }
    *code = fraction || exponent ? token::DOUBLE : token::INTEGER;
    return q - p;
}

}  // namespace

int idl_scanner::emit(int code, const char* begin, size_t size, YYSTYPE* value, meta_t* loc,
                      idl_t* idl) {
    _token = begin;
    _token_size = size;
    _pos = begin + size;
    if (code >= token::KW_OVERWRITE) {
        meta_t* meta = alloc_meta(idl);
        meta->file = loc->file;
        meta->lineno = loc->lineno;
        meta->data = idl_str_t(begin, size);
        value->meta = meta;
    }
    return code;
}

void idl_scanner::hash_comment(meta_t* loc) {
    const char* start = _pos;
    const char* p = _pos + 1;
    // A 0xFF byte ends a comment like the end of the input does.
    while (p < _end && *p != '\n' && static_cast<unsigned char>(*p) != 0xFF) ++p;
    size_t kept = static_cast<size_t>(p - start);
    if (kept > kKeptComment) kept = kKeptComment;
    _pos = p < _end ? p + 1 : p;
    next_line(loc);
    int line = 0;
    idl_str_t file;
    if (line_directive(start, kept, &line, &file)) {
        loc->lineno = line;
        loc->file = file;
    }
}

int idl_scanner::next(YYSTYPE* value, meta_t* loc, idl_t* idl) {
    for (;;) {
        if (_pos >= _end) {
            _token = "";
            _token_size = 0;
            return token::END;
        }
        const char* p = _pos;
        char c = *p;
        if (c == '#') {
            hash_comment(loc);
            continue;
        }
        if (is_id_start(c)) {
            const char* q = p + 1;
            while (q < _end && is_id_char(*q)) ++q;
            return emit(keyword_code(p, q - p), p, q - p, value, loc, idl);
        }
        if (c == '/' && p + 1 < _end && p[1] == '/') {
            const char* q = p + 2;
            while (q < _end && *q != '\n') ++q;
            bool reserved = idl->cmdreserve == 1;
            idl->cmdreserve = 0;
            if (reserved) return emit(token::VAR_CMD, p, q - p, value, loc, idl);
            _pos = q;
            continue;
        }
        if (c == '"') {
            const char* close = static_cast<const char*>(memchr(p + 1, '"', _end - p - 1));
            if (close != NULL) {
                // The value carries the line the literal starts on.
                int code = emit(token::LITERAL_STRING, p, close + 1 - p, value, loc, idl);
                for (const char* q = p; q < close; ++q) {
                    if (*q == '\n') next_line(loc);
                }
                return code;
            }
        }
        int number_code = 0;
        size_t number_size = number_at(p, _end, &number_code);
        if (number_size > 0) return emit(number_code, p, number_size, value, loc, idl);
        if (c == ' ' || c == '\t' || c == '\f' || c == '\n') {
            bool newline = false;
            while (_pos < _end &&
                   (*_pos == ' ' || *_pos == '\t' || *_pos == '\f' || *_pos == '\n')) {
                if (*_pos == '\n') {
                    newline = true;
                    next_line(loc);
                }
                ++_pos;
            }
            if (newline) idl->cmdreserve = 0;
            continue;
        }
        // Any other byte is a token of its own; a NUL ends the input.
        return emit(static_cast<unsigned char>(c), p, 1, value, loc, idl);
    }
}

int cfgidllex(YYSTYPE* value, void* scanner, meta_t* loc, idl_t* idl) {
    return static_cast<idl_scanner*>(scanner)->next(value, loc, idl);
}

}  // namespace confIDL
