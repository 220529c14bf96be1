/*
 * Implements the process-wide library of constraint functions: a singleton hash map from function
 * name to owned function object, filled with the eight built-in checks and their levels when it is
 * first built. Plain functions are wrapped in WrapFunction objects, which the map owns and deletes
 * on replacement or teardown. check dispatches on the name token of a compiled call, and CF_cmp_t
 * orders calls by the level of their names. A static ConsUnitControl touches the shared error unit
 * while statics initialize and frees the library at exit.
 */
#include "configure/constraint/ConstraintFunction.h"

#include <mutex>

#include "configure/constraint/cfdefault.h"
#include "configure/utils/ConfigLog.h"

namespace vexcfg {

namespace {

// Sorts a name that has no function after the built-in levels 0, 1 and 3, so such calls run last
// and then fail in check.
const int kUnknownLevel = 4;
const size_t kFunctionBuckets = 256;

std::once_flag g_library_once;

}  // namespace

ConstraintLibrary* ConstraintLibrary::lib = NULL;
// Cleared by the first destruction, so the library is deleted at most once.
int ConsUnitControl::_needfree = 1;
ConsUnitControl cons_unit_control;

int ConstraintFunction::check(const confIDL::cons_func_t&, const confIDL::var_t&, ConfigGroup*,
                              ConfigUnit*) {
    VEXCFG_LOG(warning, "Unknown function : calling virtual method");
    return 0;
}

int ConstraintLibrary::WrapFunction::check(const confIDL::cons_func_t& cf,
                                           const confIDL::var_t& var, ConfigGroup* father,
                                           ConfigUnit* self) {
    // A wrapper whose function was never set behaves like the base class: it warns and passes.
    if (_cf == NULL) return ConstraintFunction::check(cf, var, father, self);
    return _cf(cf, var, father, self);
}

ConstraintLibrary::ConstraintLibrary() {
    cfMap.create(kFunctionBuckets);
    // Levels fix the running order after a stable sort: array at 0, default at 1, the rest at 3.
    // For "default(5) range(1,10)", default creates the missing key before range, at level 3,
    // reads it.
    registConstraint("comment", CFdefault::cons_do_nothing, 3);
    registConstraint("array", CFdefault::cons_array, 0);
    registConstraint("default", CFdefault::cons_default, 1);
    registConstraint("ip", CFdefault::cons_ip, 3);
    registConstraint("length", CFdefault::cons_length, 3);
    registConstraint("regexp", CFdefault::cons_regexp, 3);
    registConstraint("enum", CFdefault::cons_enum, 3);
    registConstraint("range", CFdefault::cons_range, 3);
}

ConstraintLibrary::~ConstraintLibrary() {
    for (CFMAP_T::iterator it = cfMap.begin(); it != cfMap.end(); ++it) delete it->second;
    cfMap.destroy();
}

ConstraintLibrary* ConstraintLibrary::getInstance() {
    // call_once builds the library exactly once even when several threads ask at the same time;
    // getInstance itself never frees it.
    std::call_once(g_library_once, [] { lib = new ConstraintLibrary(); });
    return lib;
}

int ConstraintLibrary::getLevel_static(const str_t& name) {
    return getInstance()->getLevel(name);
}

ConstraintFunction* ConstraintLibrary::find(const str_t& name) {
    ConstraintFunction* cf = NULL;
    return cfMap.get(name, &cf) == vask::HT_FOUND ? cf : NULL;
}

int ConstraintLibrary::getLevel(const str_t& name) {
    ConstraintFunction* cf = find(name);
    return cf != NULL ? cf->getLevel() : kUnknownLevel;
}

int ConstraintLibrary::check(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                             ConfigGroup* father, ConfigUnit* self) {
    // The func token's text is the name written in the constraint file.
    ConstraintFunction* function = find(cf.func.data);
    if (function == NULL) {
        VEXCFG_LOG(warning, "Unknown function : [File:%s, Line:%d]=[%s]", cf.func.file.c_str(),
                   cf.func.lineno, cf.func.data.c_str());
        return -1;
    }
    return function->check(cf, var, father, self);
}

int ConstraintLibrary::registConstraint(const str_t& name, ConstraintFunction* cf, bool overwrite) {
    CFMAP_T::value_type* present = cfMap.find(name);
    if (present != NULL) {
        // The caller keeps ownership of cf when the name is taken.
        if (!overwrite) return -1;
        // Registering the stored object again must not destroy it.
        if (present->second != cf) delete present->second;
        present->second = cf;
        return 0;
    }
    // When the map refuses the new entry nothing is stored and cf stays the caller's.
    return cfMap.set(name, cf, 1) < 0 ? -1 : 0;
}

int ConstraintLibrary::registConstraint(const str_t& name, CF_T fn, int level, bool overwrite) {
    WrapFunction* wrap = new WrapFunction();
    wrap->setCF(fn);
    wrap->setLevel(level);
    int result = registConstraint(name, wrap, overwrite);
    // Nobody owns the wrapper after a refused registration, so it is freed here.
    if (result != 0) delete wrap;
    return result;
}

bool CF_cmp_t::operator()(const confIDL::cons_func_t* a, const confIDL::cons_func_t* b) const {
    // Each comparison looks up both names in the map.
    return ConstraintLibrary::getLevel_static(a->func.data) <
           ConstraintLibrary::getLevel_static(b->func.data);
}

ConsUnitControl::ConsUnitControl() {
    // Runs while statics are initialized, so the error unit exists before any check asks for it.
    ConfigUnit::get_err_unit();
}

ConsUnitControl::~ConsUnitControl() {
    if (_needfree) {
        // Cleared before the delete so that a second pass through here cannot free the library
        // again.
        _needfree = 0;
        delete ConstraintLibrary::lib;
        ConstraintLibrary::lib = NULL;
    }
}

}  // namespace vexcfg
