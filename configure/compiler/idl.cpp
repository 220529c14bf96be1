/*
 * Holds and cross-checks the parsed model of a constraint file. The parser gets every meta_t,
 * cons_func_t, var_t, group_t and list from the alloc_* functions, which record each object in a
 * list of the idl_t, so free_idl releases them all in one sweep; the maps and lists elsewhere only
 * point into these. add_idl_var and add_idl_group register top-level declarations by name. The
 * assemble_* functions fill a function, var or group and build its per-name map, and
 * overwrite_idl_group derives a new group from a registered one. Problems never stop the build:
 * each becomes a meta_t in err_list carrying its file and line, and print_idl shows the model and
 * those errors.
 */
#include "configure/compiler/idl.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace confIDL {

// The built-in type names. Any other type must name a group already in group_map.
const char* const type_keywords[14] = {
    "raw",     "char",     "uchar",   "int8_t",   "uint8_t", "int16_t", "uint16_t",
    "int32_t", "uint32_t", "int64_t", "uint64_t", "float",   "double",  "string",
};

namespace {

// The parser never passes NULL; one that does is a bug to stop at, not an
// input to recover from.
template <class T>
T* require(T* pointer, const char* what, const char* function) {
    // A NULL stops the process with a message naming the expression and function, instead of
    // returning.
    if (pointer == NULL) {
        fprintf(stderr, "confIDL: %s: NULL %s\n", function, what);
        abort();
    }
    return pointer;
}
#define IDL_REQUIRE(p) require((p), #p, __func__)

template <class T>
T* record(std::list<T*>& list, T* object) {
    list.push_back(object);
    return object;
}

// Only groups registered so far count, so a group used as a type before its own declaration is
// reported as missing.
bool type_exists(idl_t* idl, const meta_t& type) {
    return is_keyword_type(type) || idl->group_map.find(type.data) != idl->group_map.end();
}

}  // namespace

// A type counts as a keyword only on an exact match with one of the 14 names.
int is_keyword_type(const meta_t& meta) {
    for (const char* keyword : type_keywords) {
        if (meta.data == keyword) return 1;
    }
    return 0;
}

idl_t* alloc_idl() {
    return new idl_t();
}

// Each recorded object is deleted exactly once through its list, so the pointers shared by the
// maps, var_list and copied groups are not freed again. err_list holds its errors by value.
void free_idl(idl_t* idl) {
    if (idl == NULL) return;
    for (meta_t* m : idl->rc_meta_list) delete m;
    for (cons_func_t* cf : idl->rc_cf_list) delete cf;
    for (var_t* v : idl->rc_var_list) delete v;
    for (group_t* g : idl->rc_group_list) delete g;
    for (cf_list_t* l : idl->parse_list) delete l;
    for (var_list_t* l : idl->parse_var_list) delete l;
    for (meta_list_t* l : idl->parse_meta_list) delete l;
    delete idl;
}

meta_t* alloc_meta(idl_t* idl) {
    return record(IDL_REQUIRE(idl)->rc_meta_list, new meta_t());
}

cons_func_t* alloc_cf(idl_t* idl) {
    return record(IDL_REQUIRE(idl)->rc_cf_list, new cons_func_t());
}

var_t* alloc_var(idl_t* idl) {
    return record(IDL_REQUIRE(idl)->rc_var_list, new var_t());
}

group_t* alloc_group(idl_t* idl) {
    return record(IDL_REQUIRE(idl)->rc_group_list, new group_t());
}

meta_list_t* alloc_meta_list(idl_t* idl) {
    return record(IDL_REQUIRE(idl)->parse_meta_list, new meta_list_t());
}

cf_list_t* alloc_cf_list(idl_t* idl) {
    return record(IDL_REQUIRE(idl)->parse_list, new cf_list_t());
}

var_list_t* alloc_var_list(idl_t* idl) {
    return record(IDL_REQUIRE(idl)->parse_var_list, new var_list_t());
}

void add_idl_error(idl_t* idl, meta_t& error) {
    IDL_REQUIRE(idl)->err_list.push_back(error);
}

void add_idl_errorf(idl_t* idl, const idl_str_t& file, int line, const char* fmt, ...) {
    // Messages longer than the buffer are cut off by vsnprintf.
    char text[2048];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    meta_t error;
    error.file = file;
    error.lineno = line;
    error.data = text;
    add_idl_error(idl, error);
}

void add_idl_var(idl_t* idl, var_t* var) {
    IDL_REQUIRE(idl);
    IDL_REQUIRE(var);
    // On a duplicate name the first declaration stays registered. The second is only reported, but
    // it is still freed with the rest because it was recorded.
    var_map_t::iterator first = idl->var_map.find(var->name.data);
    if (first != idl->var_map.end()) {
        const meta_t& at = first->second->name;
        add_idl_errorf(idl, var->name.file, var->name.lineno, "var '%s' already exists at %s:%d",
                       var->name.data.c_str(), at.file.c_str(), at.lineno);
        return;
    }
    // A var with an unknown type is reported but still registered.
    if (!type_exists(idl, var->type)) {
        add_idl_errorf(idl, var->type.file, var->type.lineno, "type '%s' doesn't exist",
                       var->type.data.c_str());
    }
    idl->var_map[var->name.data] = var;
    idl->var_list.push_back(var);
}

void add_idl_group(idl_t* idl, group_t* group) {
    IDL_REQUIRE(idl);
    IDL_REQUIRE(group);
    group_map_t::iterator first = idl->group_map.find(group->name.data);
    // Duplicate groups follow the same rule: the first one wins and the second is reported.
    if (first != idl->group_map.end()) {
        const meta_t& at = first->second->name;
        add_idl_errorf(idl, group->name.file, group->name.lineno,
                       "groups '%s' already exists at %s:%d", group->name.data.c_str(),
                       at.file.c_str(), at.lineno);
        return;
    }
    idl->group_map[group->name.data] = group;
    idl->group_list.push_back(group);
}

void assemble_idl_cf(cons_func_t* cf, meta_t* func, meta_list_t* args) {
    IDL_REQUIRE(cf);
    cf->func = *IDL_REQUIRE(func);
    cf->arg_list = *IDL_REQUIRE(args);
    // arg_vec holds the same argument pointers as arg_list, in the same order, for access by
    // index.
    cf->arg_vec.assign(args->begin(), args->end());
}

void assemble_idl_var(idl_t* idl, var_t* var, meta_t* id, meta_t* type, cf_list_t* list) {
    IDL_REQUIRE(idl);
    IDL_REQUIRE(var);
    var->name = *IDL_REQUIRE(id);
    var->type = *IDL_REQUIRE(type);
    var->cf_list = *IDL_REQUIRE(list);
    for (cons_func_t* cf : var->cf_list) {
        cf_map_t::iterator first = var->cf_map.find(cf->func.data);
        // A repeated constraint function is reported and left out of cf_map, yet it stays in
        // cf_list, so print_idl still lists it.
        if (first != var->cf_map.end()) {
            const meta_t& at = first->second->func;
            add_idl_errorf(idl, cf->func.file, cf->func.lineno,
                           "constraint function '%s' has declared before at %s:%d",
                           cf->func.data.c_str(), at.file.c_str(), at.lineno);
        } else {
            var->cf_map[cf->func.data] = cf;
        }
    }
}

void assemble_idl_group(idl_t* idl, group_t* group, meta_t* id, var_list_t* list) {
    IDL_REQUIRE(idl);
    IDL_REQUIRE(group);
    group->name = *IDL_REQUIRE(id);
    // A group that derives from nothing names itself as its parent, which is what print_idl shows.
    group->parent_name = *id;
    group->var_list = *IDL_REQUIRE(list);
    // A field with a repeated name or an unknown type is reported and kept out of var_map, but it
    // stays in var_list.
    for (var_t* field : group->var_list) {
        var_map_t::iterator first = group->var_map.find(field->name.data);
        if (first != group->var_map.end()) {
            const meta_t& at = first->second->name;
            add_idl_errorf(idl, field->name.file, field->name.lineno,
                           "field '%s' already exists group '%s' at %s:%d",
                           field->name.data.c_str(), group->name.data.c_str(), at.file.c_str(),
                           at.lineno);
        } else if (!type_exists(idl, field->type)) {
            add_idl_errorf(idl, field->type.file, field->type.lineno, "type '%s' doesn't exist",
                           field->type.data.c_str());
        } else {
            group->var_map[field->name.data] = field;
        }
    }
}

void overwrite_idl_group(idl_t* idl, group_t* group, meta_t* new_id, meta_t* old_id,
                         var_list_t* list) {
    IDL_REQUIRE(idl);
    IDL_REQUIRE(group);
    IDL_REQUIRE(new_id);
    IDL_REQUIRE(old_id);
    IDL_REQUIRE(list);
    group_map_t::iterator old = idl->group_map.find(old_id->data);
    if (old == idl->group_map.end()) {
        add_idl_errorf(idl, old_id->file, old_id->lineno,
                       "group '%s' to be overwrited doesn't exist", old_id->data.c_str());
        // With no base group, the new one is built as a plain group, and the error is still
        // recorded.
        assemble_idl_group(idl, group, new_id, list);
        return;
    }
    *group = *old->second;
    group->name = *new_id;
    group->parent_name = *old_id;
    // Each override must name an existing field. Its replacement is a freshly recorded copy, so
    // the base group's var_t is left untouched. For example, base fields a, b with an override of
    // b give a, b' in the base order.
    for (var_t* field : *list) {
        var_map_t::iterator present = group->var_map.find(field->name.data);
        if (present == group->var_map.end()) {
            add_idl_errorf(idl, field->name.file, field->name.lineno,
                           "field '%s' doesn't exist in group '%s'", field->name.data.c_str(),
                           old_id->data.c_str());
        } else if (!type_exists(idl, field->type)) {
            add_idl_errorf(idl, field->type.file, field->type.lineno, "type '%s' doesn't exist",
                           field->type.data.c_str());
        } else {
            var_t* copy = alloc_var(idl);
            *copy = *field;
            present->second = copy;
        }
    }
    // The old order stays; a field the old group refused (and so left out
    // of its map) stays as it was rather than becoming a hole.
    for (var_t*& field : group->var_list) {
        var_map_t::iterator now = group->var_map.find(field->name.data);
        if (now != group->var_map.end()) field = now->second;
    }
}

// Groups are printed first, then the top-level vars, then every recorded error as
// file:line:message.
void print_idl(idl_t* idl) {
    if (idl == NULL) return;
    printf("idl groups:\n");
    for (group_t* g : idl->group_list) {
        printf("\tgroup:%s,overwrited from %s\n", g->name.data.c_str(),
               g->parent_name.data.c_str());
        for (var_t* v : g->var_list) {
            printf("\t\tvar:%s,type:%s\n", v->name.data.c_str(), v->type.data.c_str());
            for (cons_func_t* cf : v->cf_list) {
                printf("\t\t\tfunc:%s\n", cf->func.data.c_str());
                for (meta_t* arg : cf->arg_list) printf("\t\t\t\targ:%s\n", arg->data.c_str());
            }
        }
    }
    printf("idl vars:\n");
    for (var_t* v : idl->var_list) {
        printf("\tvar:%s,type:%s\n", v->name.data.c_str(), v->type.data.c_str());
        for (cons_func_t* cf : v->cf_list) {
            printf("\t\tfunc:%s\n", cf->func.data.c_str());
            for (meta_t* arg : cf->arg_list) printf("\t\t\targ:%s\n", arg->data.c_str());
        }
    }
    printf("idl error:\n");
    for (const meta_t& e : idl->err_list) {
        printf("\t%s:%d:%s\n", e.file.c_str(), e.lineno, e.data.c_str());
    }
}

}  // namespace confIDL
