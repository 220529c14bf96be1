// The scanner and parser of the constraint language, used by load_idl. A
// scanner instance reads one text in memory; the parser pulls its tokens
// one at a time. Both keep all their state in their instance and in the
// idl_t they are given, so separate compilations may run in parallel.
#pragma once

#include <stddef.h>

#include "configure/compiler/idl.h"

namespace confIDL {

// Token codes: 0 ends the input, a single-character token is its byte
// value, and the named tokens follow in the order the parser's messages
// list them.
namespace token {
enum {
    END = 0,
    KW_OVERWRITE = 258,
    KW_STRUCT,
    KW_RAW,
    KW_CHAR,
    KW_UCHAR,
    KW_INT8,
    KW_UINT8,
    KW_INT16,
    KW_UINT16,
    KW_INT32,
    KW_UINT32,
    KW_INT64,
    KW_UINT64,
    KW_FLOAT,
    KW_DOUBLE,
    KW_STRING,
    INTEGER,
    ID,
    LITERAL_STRING,
    DOUBLE,
    VAR_CMD,
};
}  // namespace token

// The value of a token or grammar symbol.
union YYSTYPE {
    meta_t* meta;
    var_t* var;
    group_t* grp;
    cf_t* cf;
    cf_list_t* cf_list;
    meta_list_t* meta_list;
    var_list_t* var_list;
};

class idl_scanner {
public:
    idl_scanner(const char* text, size_t size)
        : _pos(text), _end(text + size), _token(""), _token_size(0) {}

    // The first byte of the last token scanned; NUL at the end of the input.
    char token_first_char() const { return _token_size > 0 ? _token[0] : '\0'; }

    // The next token; a token with a value gets a new meta_t at the
    // current location of loc, which the scanner moves along.
    int next(YYSTYPE* value, meta_t* loc, idl_t* idl);

private:
    idl_scanner(const idl_scanner&) = delete;
    idl_scanner& operator=(const idl_scanner&) = delete;

    int emit(int code, const char* begin, size_t size, YYSTYPE* value, meta_t* loc, idl_t* idl);
    void hash_comment(meta_t* loc);

    const char* _pos;
    const char* _end;
    const char* _token;
    size_t _token_size;
};

int cfgidllex(YYSTYPE* value, void* scanner, meta_t* loc, idl_t* idl);
// Parses the whole text of scanner into idl: 0, or 1 after a syntax error.
int cfgidlparse(void* scanner, meta_t* loc, idl_t* idl);
// Records msg with the offending token's first character at loc.
void cfgidlerror(void* scanner, meta_t* loc, idl_t* idl, const char* msg);

// Compiles text, named loc->file starting at loc->lineno, into idl and sets
// idl->retval.
void compile_idl_text(const char* text, size_t size, meta_t* loc, idl_t* idl);

}  // namespace confIDL
