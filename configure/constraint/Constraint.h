// One checking run of a loaded configuration against a compiled constraint
// file: every declared variable is looked up, its constraint functions run
// and its value converted to its declared type. Missing keys with a
// default, missing arrays and missing sections are created in the tree on
// the way. Findings are logged; the answer is only pass or fail. A run
// changes both the tree and the compiled file (function order, types
// rewritten by "constraint"), so one thread at a time checks a pair.
#pragma once

#include <vector>

#include "configure/Configure.h"
#include "configure/compiler/idl.h"

namespace vexcfg {

class Constraint {
public:
    Constraint() : conf(NULL), idl(NULL) {}

    // 0 when every top-level variable passed; -1 otherwise, for a NULL
    // argument, or for a constraint file with compile errors (logged).
    int run(confIDL::idl_t* idl, Configure* conf);
    // Logs the compile errors of the file; -1 when there is none to log.
    int printError();

    // Check one variable. father is the group that should hold its node,
    // self the node itself when the caller has it (array elements). 0
    // passes; ConfigException may escape and counts as a failure.
    int runVar(confIDL::var_t* var, ConfigGroup* father, ConfigUnit* self);
    int runGroup(confIDL::var_t* var, ConfigGroup* father, ConfigUnit* self);
    int runKey(confIDL::var_t* var, ConfigGroup* father, ConfigUnit* self);
    // 0 when the unit's value converts to the base type, else -1.
    int runType(const str_t& type, const ConfigUnit& unit);

private:
    Constraint(const Constraint&) = delete;
    Constraint& operator=(const Constraint&) = delete;

    Configure* conf;
    confIDL::idl_t* idl;
    // The group types of the sections this run created that are being
    // checked now, outermost first.
    std::vector<const confIDL::group_t*> _created;
};

// The 11 types checked as plain keys: char, uchar, int16_t to uint64_t,
// float, double and string.
bool isBaseType(const str_t& type);
// "[File:%s Line:%d]=[%s]" of a token.
str_t showIDLMsg(const confIDL::meta_t& meta);

}  // namespace vexcfg
