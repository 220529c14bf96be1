/*
 * Implements the built-in constraint functions. Each finds the variable's node through node_of
 * and, where its argument count is fixed, checks that count first. Apart from array(), each
 * inspects only plain units; group and array nodes pass untouched. Messages name the variable's
 * position in the constraint file. Arguments are the compiled tokens' text, unescaped with
 * Trans::str2str where they may be quoted. check_ip is a small state machine over the characters
 * of the value.
 */
#include "configure/constraint/cfdefault.h"

#include "configure/ConfigArray.h"
#include "configure/ConfigException.h"
#include "configure/constraint/Constraint.h"
#include "configure/utils/ConfigLog.h"
#include "configure/utils/Trans.h"
#include "quorx/quorx.h"

namespace vexcfg {

namespace {

// The variable's node: self when given, else its name in father (the
// error unit when missing).
ConfigUnit& node_of(const confIDL::var_t& var, ConfigGroup* father, ConfigUnit* self) {
    // self wins over father, so array elements, which the caller hands over directly, are checked
    // without a name lookup.
    if (self != NULL) return *self;
    if (father != NULL) return (*father)[var.name.data];
    // The error unit reports CONFIG_ERROR_TYPE, which every function here reads as a missing node.
    return ConfigUnit::get_err_unit();
}

// "[File:.. Line:..]=[name]" of the variable, for the messages.
str_t who(const confIDL::var_t& var) {
    return showIDLMsg(var.name);
}

// i is not bounds-checked; callers establish the argument count first.
const str_t& arg(const confIDL::cons_func_t& cf, size_t i) {
    return cf.arg_vec[i]->data;
}

// Whether a constraint function got exactly `count` arguments; warned when
// not.
bool takes_args(const char* name, const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                size_t count) {
    if (cf.arg_vec.size() == count) return true;
    VEXCFG_LOG(warning, "Constraint : wrong args for %s(), in %s", name, who(var).c_str());
    return false;
}

// Destroys the compiled pattern on every way out of regexp(), including exceptions thrown by
// getters.
struct compiled_pattern {
    quorx_t* re = NULL;
    ~compiled_pattern() { quorx_destroy(re); }
};

// Pushes a new node under father; the node is destroyed if it cannot be
// stored.
void adopt(ConfigGroup* father, const str_t& name, ConfigUnit* node) {
    // When push throws, the node is freed and the exception is rethrown, so the checker still sees
    // the failure.
    try {
        father->push(name, node);
    } catch (...) {
        delete node;
        throw;
    }
}

}  // namespace

int CFdefault::cons_do_nothing(const confIDL::cons_func_t&, const confIDL::var_t&, ConfigGroup*,
                               ConfigUnit*) {
    return 0;
}

int CFdefault::cons_array(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                          ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "In constraint function array(), var is %s", who(var).c_str());
    // array() takes either no argument or a single maximum size.
    if (cf.arg_vec.size() > 1) {
        VEXCFG_LOG(warning, "Constraint : Too many args for array(), in %s", who(var).c_str());
        return -1;
    }
    ConfigUnit& node = node_of(var, father, self);
    switch (node.selfType()) {
        case CONFIG_ERROR_TYPE:
            // Without a father there is no group that could hold a new array.
            if (father == NULL) {
                VEXCFG_LOG(warning, "Constraint : Unknown error in array(). %s", who(var).c_str());
                return -1;
            }
            adopt(father, var.name.data, new ConfigArray(var.name.data.c_str(), father));
            VEXCFG_LOG(notice, "Constraint : create array, in %s", who(var).c_str());
            return 0;
        case CONFIG_ARRAY_TYPE:
            if (!cf.arg_vec.empty()) {
                unsigned long long max = 0;
                // An unparsable size is only warned about, and the array still passes.
                if (Trans::str2uint64(arg(cf, 0), &max) != 0) {
                    VEXCFG_LOG(warning, "Constraint : array size is invalid. Ignored! %s",
                               who(var).c_str());
                } else if (max != 0 && max < node.size()) {
                    VEXCFG_LOG(warning,
                               "Constraint : array has too many elements! %s "
                               "[MaxSize=%llu][We have %zu elements]",
                               who(var).c_str(), max, node.size());
                }
            }
            return 0;
        // A plain key or a group under the array's name fails.
        default:
            VEXCFG_LOG(warning, "Constraint : variable exists but is not array. %s",
                       who(var).c_str());
            return -1;
    }
}

int CFdefault::cons_default(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                            ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "In constraint function default(), var is %s", who(var).c_str());
    if (!takes_args("default", cf, var, 1)) return -1;
    // Any existing node, even a group, is left as it is and passes.
    if (node_of(var, father, self).selfType() != CONFIG_ERROR_TYPE) return 0;
    if (father == NULL) {
        VEXCFG_LOG(warning, "Constraint : Unknown error in default(). %s", who(var).c_str());
        return -1;
    }
    // Taken as written: a quoted default is unescaped like a quoted value
    // read from a configuration file.
    adopt(father, var.name.data, new ConfigUnit(var.name.data, arg(cf, 0), NULL, father));
    VEXCFG_LOG(notice, "Constraint : create default key, use %s", arg(cf, 0).c_str());
    return 0;
}

int CFdefault::cons_length(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                           ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "In constraint function length(), var is %s", who(var).c_str());
    if (!takes_args("length", cf, var, 1)) return -1;
    unsigned long long max = 0;
    // An unparsable limit fails the check whatever the node holds.
    if (Trans::str2uint64(arg(cf, 0), &max) != 0) {
        VEXCFG_LOG(warning, "Constraint : wrong args for length(). %s", who(var).c_str());
        return -1;
    }
    ConfigUnit& node = node_of(var, father, self);
    // A missing key passes here. With length(3), the value "abcd" has 4 bytes, more than 3, and
    // fails.
    if (node.selfType() != CONFIG_UNIT_TYPE) return 0;
    if (node.to_vask_string(NULL).size() > max) {
        VEXCFG_LOG(warning, "Constraint : length() : value is too long.%s : %s",
                   node.info().c_str(), who(var).c_str());
        return -1;
    }
    return 0;
}

int CFdefault::cons_enum(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                         ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "In constraint function enum(), var is %s", who(var).c_str());
    ConfigUnit& node = node_of(var, father, self);
    // Unlike the other checks, a missing or non-unit node falls through to the failure below.
    if (node.selfType() == CONFIG_UNIT_TYPE) {
        str_t value = node.to_vask_string(NULL);
        for (const confIDL::meta_t* candidate : cf.arg_vec) {
            str_t text;
            // When unescaping fails, the token's text is compared as it stands.
            if (Trans::str2str(candidate->data, text) != 0) text = candidate->data;
            // With no arguments nothing can match, so the check always fails.
            if (text == value) return 0;
        }
    }
    VEXCFG_LOG(warning, "Constraint : key not in enum.%s : %s", node.info().c_str(),
               who(var).c_str());
    return -1;
}

int CFdefault::cons_regexp(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                           ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "In constraint function regexp(), var is %s", who(var).c_str());
    if (!takes_args("regexp", cf, var, 1)) return -1;
    str_t pattern;
    compiled_pattern compiled;
    const char* error = NULL;
    if (Trans::str2str(arg(cf, 0), pattern) != 0 ||
        (compiled.re = quorx_init(pattern.c_str(), &error, 0)) == NULL) {
        VEXCFG_LOG(warning, "Constraint : wrong args for regexp(). %s", who(var).c_str());
        return -1;
    }
    ConfigUnit& node = node_of(var, father, self);
    if (node.selfType() != CONFIG_UNIT_TYPE) return 0;
    str_t value = node.to_vask_string(NULL);
    if (quorx_match(compiled.re, value.c_str(), static_cast<int>(value.size()), NULL, 0, 0) < 1) {
        VEXCFG_LOG(warning, "Constraint : key not match regexp(). %s : %s", node.info().c_str(),
                   who(var).c_str());
        return -1;
    }
    return 0;
}

namespace {

// low <= value <= high with the bounds read by parse; -1 after the
// matching warning otherwise.
template <class T, class Parse>
int in_range(const T& value, const confIDL::cons_func_t& cf, const confIDL::var_t& var,
             const ConfigUnit& node, Parse parse) {
    T low, high;
    // Bounds are parsed on every call, as the variable's type. With range(1,10), an int value of
    // 12 is greater than 10 and fails.
    if (parse(arg(cf, 0), &low) != 0 || parse(arg(cf, 1), &high) != 0) {
        VEXCFG_LOG(warning, "Constraint : wrong args in range(), in %s", who(var).c_str());
        return -1;
    }
    if (value < low || value > high) {
        VEXCFG_LOG(warning, "Constraint : Key not in range(), in %s : %s", node.info().c_str(),
                   who(var).c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int CFdefault::cons_range(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                          ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "In constraint function range(), var is %s, type=%s", who(var).c_str(),
               var.type.data.c_str());
    if (!takes_args("range", cf, var, 2)) return -1;
    ConfigUnit& node = node_of(var, father, self);
    if (node.selfType() != CONFIG_UNIT_TYPE) return 0;
    const str_t& type = var.type.data;
    // The declared type picks the comparison: float and double as double, uint64_t as unsigned,
    // string refused, and every other type name, such as char or int32_t, as signed 64-bit.
    if (type == "float" || type == "double") {
        // A getter's ConfigException for a value that does not convert leaves through here.
        return in_range(node.to_double(NULL), cf, var, node, Trans::str2double);
    }
    if (type == "uint64_t") {
        return in_range(node.to_uint64(NULL), cf, var, node, Trans::str2uint64);
    }
    if (type == "string") {
        VEXCFG_LOG(warning, "Constraint : wrong usage of range(), in %s", who(var).c_str());
        return -1;
    }
    return in_range(node.to_int64(NULL), cf, var, node, Trans::str2int64);
}

int CFdefault::cons_ip(const confIDL::cons_func_t& cf, const confIDL::var_t& var,
                       ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "In constraint function ip(), var is %s", who(var).c_str());
    if (!takes_args("ip", cf, var, 0)) return -1;
    ConfigUnit& node = node_of(var, father, self);
    if (node.selfType() != CONFIG_UNIT_TYPE) return 0;
    // The scan starts at the first character, before any group, with no value.
    if (check_ip(node.to_vask_string(NULL), 0, 0, 0) != 0) {
        VEXCFG_LOG(warning, "Constraint : Key is not ip(), in %s : %s", node.info().c_str(),
                   who(var).c_str());
        return -1;
    }
    return 0;
}

int check_ip(const str_t& s, int pos, int status, int val) {
    for (size_t i = pos; i < s.size(); ++i) {
        char c = s.c_str()[i];
        if (c >= '0' && c <= '9') {
            // The first digit opens a group and moves to the odd state.
            if (status % 2 == 0) {
                val = c - '0';
                ++status;
            } else {
                // "256" builds 2, then 25, then 256, which exceeds 255 and fails.
                val = val * 10 + (c - '0');
                if (val > 255) {
                    VEXCFG_LOG(debug, "Unexpected digits in ip [%s]", s.c_str());
                    return -1;
                }
            }
        } else if (c == '.') {
            // A dot at the start of the text or right after another dot.
            if (status % 2 == 0) {
                VEXCFG_LOG(debug, "Unexpected '.' in ip [%s]", s.c_str());
                return -1;
            }
            // The state moves to the next even state, expecting a new group.
            ++status;
            val = 0;
            // A fifth group or a trailing dot.
            if (status > 7) return -1;
        } else {
            VEXCFG_LOG(debug, "Unexpected char '%c' in ip [%s]", c, s.c_str());
            return -1;
        }
    }
    // Only a fourth group ended by the end of the text reaches state 7; "1.2.3" stops at state 5
    // and fails.
    return status == 7 ? 0 : -1;
}

}  // namespace vexcfg
