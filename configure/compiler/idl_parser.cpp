// The grammar of constraint files, parsed by recursive descent with one
// token of lookahead. Actions run at the points where the whole alternative
// has been read, and a syntax error names the tokens that could have
// followed at that point, so the recorded texts read the same wherever a
// file is compiled.
#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>

#include "configure/compiler/idl_scanner.h"

namespace confIDL {

namespace {

// Maps a token code to the text used in syntax messages: END and the ten punctuation bytes by
// name, the named tokens through kNamed, anything else as "$undefined". For example, '[' gives
// "'['", and KW_STRUCT (259) is index 1 of kNamed, giving "KW_STRUCT".
const char* token_name(int code) {
    static const char* const kNamed[] = {
        "KW_OVERWRITE",   "KW_STRUCT", "KW_RAW",    "KW_CHAR",   "KW_UCHAR",  "KW_INT8",
        "KW_UINT8",       "KW_INT16",  "KW_UINT16", "KW_INT32",  "KW_UINT32", "KW_INT64",
        "KW_UINT64",      "KW_FLOAT",  "KW_DOUBLE", "KW_STRING", "INTEGER",   "ID",
        "LITERAL_STRING", "DOUBLE",    "VAR_CMD",
    };
    switch (code) {
        case token::END:
            return "$end";
        case ';':
            return "';'";
        case '[':
            return "'['";
        case ']':
            return "']'";
        case '=':
            return "'='";
        case ',':
            return "','";
        case '(':
            return "'('";
        case ')':
            return "')'";
        case '{':
            return "'{'";
        case '}':
            return "'}'";
    }
    // kNamed has 21 entries, one for each code from KW_OVERWRITE (258) to VAR_CMD (278) in enum
    // order, so a new named token needs an entry at the same position.
    if (code >= token::KW_OVERWRITE && code <= token::VAR_CMD) {
        return kNamed[code - token::KW_OVERWRITE];
    }
    return "$undefined";
}

// The 14 type keywords are contiguous in the enum from KW_RAW to KW_STRING; KW_OVERWRITE and
// KW_STRUCT lie outside that range.
bool is_type_keyword(int code) {
    return code >= token::KW_RAW && code <= token::KW_STRING;
}

// The four token kinds that may appear as a constraint function argument.
bool is_param(int code) {
    return code == token::INTEGER || code == token::ID || code == token::LITERAL_STRING ||
           code == token::DOUBLE;
}

// Where a declaration may start, more than four tokens fit: the message
// then names none. Lists are written in the order messages name tokens.
const std::initializer_list<int> kAnyDeclaration = {};
const std::initializer_list<int> kName = {token::ID};
const std::initializer_list<int> kSemicolon = {';'};
const std::initializer_list<int> kOpenBrace = {'{'};
const std::initializer_list<int> kOpenParen = {'('};
const std::initializer_list<int> kDimension = {token::INTEGER, ']'};
const std::initializer_list<int> kCloseBracket = {']'};
const std::initializer_list<int> kArgumentEnd = {',', ')'};
// After "(" an empty argument list may close at once, yet the message names
// only the argument tokens.
const std::initializer_list<int> kArgument = {token::INTEGER, token::ID, token::LITERAL_STRING,
                                              token::DOUBLE};

// Holds at most one pending token: _lookahead is -1 when none has been scanned, and _value holds
// the meta_t the scanner attached to the last token that carries one.
class parser {
public:
    parser(void* scanner, meta_t* loc, idl_t* idl) : _scanner(scanner), _loc(loc), _idl(idl) {}

    // 0, or 1 after the first syntax error, which ends the parse.
    int program() {
        // Each declaration is handed to idl as soon as it is complete, so declarations before a
        // syntax error stay in idl.
        for (;;) {
            int t = peek();
            if (t == token::END) return 0;
            if (t == token::KW_STRUCT) {
                take();
                group_t* group = NULL;
                if (!struct_group(&group)) return 1;
                add_idl_group(_idl, group);
            } else if (is_type_keyword(t) || t == token::ID) {
                meta_t* first = take();
                // A group name followed by overwrite starts an overwrite group; any other
                // continuation is a variable whose type is that name. A type keyword can only
                // start a variable.
                if (t == token::ID && peek() == token::KW_OVERWRITE) {
                    take();
                    group_t* group = NULL;
                    if (!overwrite_group(first, &group)) return 1;
                    add_idl_group(_idl, group);
                } else {
                    var_t* var = NULL;
                    if (!variable(first, &var)) return 1;
                    add_idl_var(_idl, var);
                }
            } else {
                // The empty list gives "syntax error, unexpected X" with no "expecting" part.
                fail(kAnyDeclaration);
                return 1;
            }
        }
    }

private:
    int peek() {
        // The scanner runs only when no token is pending, so repeated peeks return the same code
        // without consuming input.
        if (_lookahead < 0) _lookahead = cfgidllex(&_value, _scanner, _loc, _idl);
        return _lookahead;
    }

    // take reads nothing itself: it consumes the token the last peek scanned. For a punctuation
    // token it returns whatever _value.meta held before, because the scanner makes a meta_t only
    // for codes from KW_OVERWRITE up, and callers ignore that value.
    meta_t* take() {
        _lookahead = -1;
        return _value.meta;
    }

    // On a match, stores the token's meta_t in *meta when meta is given; on a mismatch, records
    // the error and returns false.
    bool expect(int code, std::initializer_list<int> expected, meta_t** meta = NULL) {
        if (peek() != code) return fail(expected);
        meta_t* taken = take();
        if (meta != NULL) *meta = taken;
        return true;
    }

    // Records the syntax error at the lookahead token; always false.
    bool fail(std::initializer_list<int> expected) {
        // For "a[x" this builds "syntax error, unexpected ID, expecting INTEGER or ']'";
        // cfgidlerror then appends the offending token's first character.
        std::string message = "syntax error, unexpected ";
        message += token_name(peek());
        const char* separator = ", expecting ";
        for (int code : expected) {
            message += separator;
            message += token_name(code);
            separator = " or ";
        }
        cfgidlerror(_scanner, _loc, _idl, message.c_str());
        return false;
    }

    // type_name ID optional_array optional_constraint ';' optional_cmd,
    // after the type name.
    bool variable(meta_t* type, var_t** out) {
        meta_t* name = NULL;
        if (!expect(token::ID, kName, &name)) return false;
        // Allocated even when the variable has no dimensions; the list belongs to idl like every
        // other allocation.
        meta_list_t* dims = alloc_meta_list(_idl);
        while (peek() == '[') {
            take();
            if (peek() == token::INTEGER) {
                meta_t* size = take();
                if (!expect(']', kCloseBracket)) return false;
                // A bad size such as "0" or "-3" (the scanner accepts a sign) is recorded but does
                // not stop the parse, and its text becomes "0". That error still makes
                // compile_idl_text set retval to 1.
                int n = static_cast<int>(strtol(size->data.c_str(), NULL, 10));
                if (n < 1) {
                    add_idl_errorf(_idl, size->file, size->lineno, "array size %d is invalid", n);
                    size->data = "0";
                }
                dims->push_back(size);
            } else if (peek() == ']') {
                take();
                // "[]" becomes the dimension "0", located where the scanner stands after ']'. The
                // array function therefore receives the same "0" as a size that was rejected.
                meta_t* unbounded = alloc_meta(_idl);
                unbounded->file = _loc->file;
                unbounded->lineno = _loc->lineno;
                unbounded->data = "0";
                dims->push_back(unbounded);
            } else {
                return fail(kDimension);
            }
        }
        cf_list_t* functions = NULL;
        if (peek() == '=') {
            take();
            if (!constraint_list(&functions)) return false;
        }
        // The function part ends here, with the ';' already read: a //
        // comment after it on the same line is the variable's comment.
        _idl->cmdreserve = 1;
        if (!expect(';', kSemicolon)) return false;
        meta_list_t* comment = NULL;
        if (peek() == token::VAR_CMD) {
            comment = alloc_meta_list(_idl);
            comment->push_back(take());
        }
        // Cleared when no comment followed, so a // later on the line after another declaration is
        // not taken for this variable.
        _idl->cmdreserve = 0;

        // The resulting function order is: declared functions, then "array", then "comment".
        if (functions == NULL) functions = alloc_cf_list(_idl);
        if (!dims->empty()) functions->push_back(implicit_function("array", name, dims));
        if (comment != NULL) functions->push_back(implicit_function("comment", name, comment));
        var_t* var = alloc_var(_idl);
        assemble_idl_var(_idl, var, name, type, functions);
        *out = var;
        return true;
    }

    // Builds a function named function whose location is that of the variable's name, so errors
    // about it point at the declaration.
    cons_func_t* implicit_function(const char* function, const meta_t* at, meta_list_t* args) {
        meta_t* name = alloc_meta(_idl);
        name->file = at->file;
        name->lineno = at->lineno;
        name->data = function;
        cons_func_t* cf = alloc_cf(_idl);
        assemble_idl_cf(cf, name, args);
        return cf;
    }

    bool constraint_list(cf_list_t** out) {
        cf_list_t* list = NULL;
        for (;;) {
            meta_t* name = NULL;
            if (!expect(token::ID, kName, &name)) return false;
            if (!expect('(', kOpenParen)) return false;
            cons_func_t* cf = NULL;
            if (peek() == ')') {
                take();
                // An empty local list is passed for "f()", so no list is allocated.
                meta_list_t no_arguments;
                cf = alloc_cf(_idl);
                assemble_idl_cf(cf, name, &no_arguments);
            } else if (is_param(peek())) {
                meta_list_t* args = alloc_meta_list(_idl);
                args->push_back(take());
                for (;;) {
                    if (peek() == ')') {
                        take();
                        break;
                    }
                    // After an argument only ',' or ')' may follow; "f(1,)" fails at the next
                    // check with the argument tokens.
                    if (!expect(',', kArgumentEnd)) return false;
                    if (!is_param(peek())) return fail(kArgument);
                    args->push_back(take());
                }
                cf = alloc_cf(_idl);
                assemble_idl_cf(cf, name, args);
            } else {
                return fail(kArgument);
            }
            // At least one function follows '=', because the loop starts with expect(ID), so the
            // list is never empty when returned.
            if (list == NULL) list = alloc_cf_list(_idl);
            list->push_back(cf);
            // Functions are separated by ','; any other token ends the list, and the caller then
            // requires ';'.
            if (peek() != ',') break;
            take();
        }
        *out = list;
        return true;
    }

    // The fields between '{' and '}', then the closing ';'.
    bool group_body(var_list_t** out) {
        if (!expect('{', kOpenBrace)) return false;
        var_list_t* fields = alloc_var_list(_idl);
        for (;;) {
            int t = peek();
            if (t == '}') {
                take();
                break;
            }
            // Fields start like top-level variables; struct and overwrite cannot appear here, so
            // they get the message with no expected tokens.
            if (!is_type_keyword(t) && t != token::ID) return fail(kAnyDeclaration);
            var_t* field = NULL;
            if (!variable(take(), &field)) return false;
            fields->push_back(field);
        }
        // The closing brace of a group must be followed by ';'.
        if (!expect(';', kSemicolon)) return false;
        *out = fields;
        return true;
    }

    // KW_STRUCT ID '{' variable_list '}' ';', after struct.
    bool struct_group(group_t** out) {
        meta_t* name = NULL;
        var_list_t* fields = NULL;
        if (!expect(token::ID, kName, &name) || !group_body(&fields)) return false;
        group_t* group = alloc_group(_idl);
        assemble_idl_group(_idl, group, name, fields);
        *out = group;
        return true;
    }

    // ID KW_OVERWRITE ID '{' variable_list '}' ';', after overwrite.
    bool overwrite_group(meta_t* new_name, group_t** out) {
        meta_t* old_name = NULL;
        var_list_t* fields = NULL;
        if (!expect(token::ID, kName, &old_name) || !group_body(&fields)) return false;
        group_t* group = alloc_group(_idl);
        // Only after the whole body has been read is the group derived from old_name, with these
        // fields.
        overwrite_idl_group(_idl, group, new_name, old_name, fields);
        *out = group;
        return true;
    }

    void* _scanner;
    meta_t* _loc;
    idl_t* _idl;
    int _lookahead = -1;
    // Zero-initialised, so a take before any token that carries a value returns NULL.
    YYSTYPE _value = {NULL};
};

}  // namespace

// One parser per text; it returns 0, or 1 after the first syntax error, which ends the parse.
int cfgidlparse(void* scanner, meta_t* loc, idl_t* idl) {
    parser p(scanner, loc, idl);
    return p.program();
}

// Because fail peeks before reporting, the scanner's last token is the unexpected one, and its
// first byte is shown.
void cfgidlerror(void* scanner, meta_t* loc, idl_t* idl, const char* msg) {
    add_idl_errorf(idl, loc->file, loc->lineno, "%s before char:'%c'", msg,
                   static_cast<idl_scanner*>(scanner)->token_first_char());
}

void compile_idl_text(const char* text, size_t size, meta_t* loc, idl_t* idl) {
    idl_scanner scanner(text, size);
    cfgidlparse(&scanner, loc, idl);
    // retval comes from err_list, not from the parse result, so errors that are not syntax errors,
    // such as a bad array size, and errors already in idl also give 1.
    idl->retval = idl->err_list.empty() ? 0 : 1;
}

// Reads the whole file into memory and then compiles it. The "e" mode flag is the glibc
// close-on-exec extension.
void load_idl(const char* path, idl_t* idl) {
    if (idl == NULL) return;
    // A NULL path is reported under the name "(null)".
    const char* shown = path != NULL ? path : "(null)";
    FILE* file = path != NULL ? fopen(path, "re") : NULL;
    if (file == NULL) {
        add_idl_errorf(idl, shown, 0, "can't open file '%s'", shown);
        idl->retval = 1;
        return;
    }
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, got);
    bool read_failed = ferror(file) != 0;
    fclose(file);
    if (read_failed) {
        // Recorded like any other problem of the file: the caller decides.
        add_idl_errorf(idl, shown, 0, "can't read file '%s'", shown);
        idl->retval = 1;
        return;
    }
    meta_t loc;
    loc.file = path;
    loc.lineno = 1;
    compile_idl_text(text.data(), text.size(), &loc, idl);
}

}  // namespace confIDL
