// The built-in constraint functions. Each answers 0 when the node passes
// (or was repaired) and -1 with a warning naming the variable when it
// fails; a getter's ConfigException passes through to the checker, which
// counts it as the key's failure. A missing node is repaired only by
// "array" and "default", and only under a father group.
#pragma once

#include "configure/constraint/ConstraintFunction.h"

namespace vexcfg {

class CFdefault {
public:
    // "comment": always passes.
    static int cons_do_nothing(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                               ConfigGroup* father, ConfigUnit* self);
    // "array" and its optional maximum size (0 for no limit): creates a
    // missing array; too many elements is only a warning.
    static int cons_array(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                          ConfigGroup* father, ConfigUnit* self);
    // "default": creates a missing key with the argument as written.
    static int cons_default(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                            ConfigGroup* father, ConfigUnit* self);
    // "length": the value has at most that many bytes.
    static int cons_length(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                           ConfigGroup* father, ConfigUnit* self);
    // "enum": the value equals one of the (unescaped) arguments; a missing
    // key fails.
    static int cons_enum(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                         ConfigGroup* father, ConfigUnit* self);
    // "regexp": the first match of the pattern spans the whole value.
    static int cons_regexp(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                           ConfigGroup* father, ConfigUnit* self);
    // "range": low <= value <= high, compared as the variable's type.
    static int cons_range(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                          ConfigGroup* father, ConfigUnit* self);
    // "ip": four dotted decimal groups of at most 255.
    static int cons_ip(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                       ConfigGroup* father, ConfigUnit* self);
};

// The dotted IPv4 test of "ip", scanning s from pos in state status (0 to
// 7; odd states are inside a group whose value so far is val): 0 valid, -1
// not. Start with (s, 0, 0, 0).
int check_ip(const str_t& s, int pos, int status, int val);

}  // namespace vexcfg
