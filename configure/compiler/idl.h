// The compiled form of a constraint file: typed variables, struct types
// (groups) and, per variable, the constraint functions with their literal
// arguments, plus every error found while compiling. An idl_t owns every
// object reachable from it; objects are recorded in its rc_/parse_ lists
// when made and released together by free_idl, so containers may share
// them. No global state: different idl_t may be compiled in different
// threads, one idl_t is used by one thread at a time.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "vask/containers/string/vask_string.h"

namespace confIDL {

typedef vask::string idl_str_t;

// One token and where it was written.
struct meta_t {
    idl_str_t file;  // the loaded path, or the name set by a line directive
    int lineno = 0;  // first line 1
    idl_str_t data;  // the text as written (quotes and // kept)
};

typedef std::list<meta_t*> meta_list_t;
typedef std::vector<meta_t*> meta_vec_t;

// One constraint function applied to a variable.
struct cons_func_t {
    meta_t func;
    meta_list_t arg_list;
    meta_vec_t arg_vec;  // the same arguments for indexed access
};
typedef cons_func_t cf_t;

typedef std::list<cons_func_t*> cf_list_t;
typedef std::map<idl_str_t, cons_func_t*> cf_map_t;

// One declared variable: functions in declaration order, then the implicit
// "array" (dimensions) and "comment" (a // comment after the ;).
struct var_t {
    meta_t name;
    meta_t type;  // a type keyword or a group name
    cf_list_t cf_list;
    cf_map_t cf_map;  // the first function of each name
};

typedef std::list<var_t*> var_list_t;
typedef std::map<idl_str_t, var_t*> var_map_t;

// One struct type; parent_name is the group an overwrite was derived from,
// else the group's own name.
struct group_t {
    meta_t name;
    meta_t parent_name;
    var_list_t var_list;
    var_map_t var_map;
};

typedef std::map<idl_str_t, group_t*> group_map_t;
typedef std::list<group_t*> group_list_t;
typedef std::list<meta_t> err_list_t;
typedef std::list<cf_list_t*> cf_list_p;
typedef std::list<meta_list_t*> meta_list_p;
typedef std::list<var_list_t*> var_list_p;

struct idl_t {
    group_map_t group_map;
    var_map_t var_map;  // top-level variables
    group_list_t group_list;
    var_list_t var_list;  // top-level variables in declaration order

    // Everything allocated for this file, released by free_idl.
    std::list<meta_t*> rc_meta_list;
    std::list<cons_func_t*> rc_cf_list;
    std::list<var_t*> rc_var_list;
    std::list<group_t*> rc_group_list;

    // 1 while a // comment would become the comment of the variable just
    // declared.
    int cmdreserve = 0;
    int retval = 0;       // 0 no error recorded by the last load_idl, else 1
    err_list_t err_list;  // file, line and message of each error, in order

    cf_list_p parse_list;
    meta_list_p parse_meta_list;
    var_list_p parse_var_list;
};

// The 14 type keywords of the language.
extern const char* const type_keywords[14];
// 1 when the token's text is one of the type keywords, else 0.
int is_keyword_type(const meta_t& meta);

idl_t* alloc_idl();
// Compiles the file at path into idl; errors go to idl->err_list and
// idl->retval. Never throws.
void load_idl(const char* path, idl_t* idl);
void free_idl(idl_t* idl);
// The compiled form on standard output.
void print_idl(idl_t* idl);

// Building blocks of the parser. Each refuses a NULL idl_t, object or list
// as a programming error.
meta_t* alloc_meta(idl_t* idl);
cons_func_t* alloc_cf(idl_t* idl);
var_t* alloc_var(idl_t* idl);
group_t* alloc_group(idl_t* idl);
meta_list_t* alloc_meta_list(idl_t* idl);
cf_list_t* alloc_cf_list(idl_t* idl);
var_list_t* alloc_var_list(idl_t* idl);
void add_idl_error(idl_t* idl, meta_t& error);
// Records "fmt" formatted (at most 2047 bytes) as an error at file:line.
void add_idl_errorf(idl_t* idl, const idl_str_t& file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void add_idl_var(idl_t* idl, var_t* var);
void add_idl_group(idl_t* idl, group_t* group);
void assemble_idl_cf(cons_func_t* cf, meta_t* func, meta_list_t* args);
void assemble_idl_var(idl_t* idl, var_t* var, meta_t* id, meta_t* type, cf_list_t* list);
void assemble_idl_group(idl_t* idl, group_t* group, meta_t* id, var_list_t* list);
void overwrite_idl_group(idl_t* idl, group_t* group, meta_t* new_id, meta_t* old_id,
                         var_list_t* list);

}  // namespace confIDL
