// Constraint functions and the process-wide library that finds them by
// name. The library is created on first use (safely from any thread), owns
// every function registered in it and lives until the end of the process.
// Registering while checks run elsewhere is not supported: after start-up
// the library is only read.
#pragma once

#include "configure/ConfigGroup.h"
#include "configure/ConfigTypes.h"
#include "configure/compiler/idl.h"
#include "vask/containers/hash/vask_hashmap.h"

namespace vexcfg {

// check(cf, var, father, self): father is the group that should hold the
// variable's node, self the node when the caller already has it. 0 passes.
typedef int (*CF_T)(const confIDL::cons_func_t& cf, const confIDL::var_t& var, ConfigGroup* father,
                    ConfigUnit* self);

class ConstraintFunction {
public:
    ConstraintFunction() {}
    virtual ~ConstraintFunction() {}

    // Logs that no real function stands behind the name and passes.
    virtual int check(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                      ConfigGroup* father, ConfigUnit* self);

    // Lower levels run first; functions of one level keep their written
    // order. Until set, a function sorts with the plain checks.
    void setLevel(int level) { _level = level; }
    int getLevel() const { return _level; }

protected:
    int _level = 3;
};

typedef vask::hashmap<str_t, ConstraintFunction*> CFMAP_T;

class ConstraintLibrary {
public:
    // Adapts a plain function.
    class WrapFunction : public ConstraintFunction {
    public:
        void setCF(CF_T cf) { _cf = cf; }
        virtual int check(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                          ConfigGroup* father, ConfigUnit* self);

    private:
        CF_T _cf = NULL;
    };

    static ConstraintLibrary* getInstance();
    static int getLevel_static(const str_t& name);

    // The level of the named function; 4, after every known level, for a
    // name without a function.
    int getLevel(const str_t& name);
    // Runs the function named by cf's func token; -1 with a warning for an
    // unknown name.
    int check(const confIDL::cons_func_t& cf, const confIDL::var_t& var, ConfigGroup* father,
              ConfigUnit* self);
    // Stores cf under name and takes it over: 0. A taken name without
    // overwrite answers -1 and changes nothing (cf stays the caller's);
    // with overwrite the function it held is destroyed.
    int registConstraint(const str_t& name, ConstraintFunction* cf, bool overwrite = false);
    // Registers fn wrapped with the given level; answers as above.
    int registConstraint(const str_t& name, CF_T fn, int level, bool overwrite = false);

private:
    friend class ConsUnitControl;

    ConstraintLibrary();
    ~ConstraintLibrary();
    ConstraintLibrary(const ConstraintLibrary&) = delete;
    ConstraintLibrary& operator=(const ConstraintLibrary&) = delete;

    ConstraintFunction* find(const str_t& name);

    CFMAP_T cfMap;
    static ConstraintLibrary* lib;
};

// Orders functions by the level of their names; with a stable sort, equal
// levels keep the written order.
struct CF_cmp_t {
    bool operator()(const confIDL::cons_func_t* a, const confIDL::cons_func_t* b) const;
};

// Makes sure the shared error unit exists at start-up and destroys the
// library, with every function in it, at exit.
class ConsUnitControl {
public:
    ConsUnitControl();
    ~ConsUnitControl();
    static int _needfree;
};

}  // namespace vexcfg
