// Helpers of the configuration tests: a one-line picture of a tree and the
// bad lines named in a captured log. Temporary directories and standard
// error capture come from tests/support/test_util.h.
#pragma once

#include <string>

#include "configure/Configure.h"
#include "tests/support/test_util.h"

namespace config_test {

inline std::string visible(const vask::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s.c_str()[i];
        if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

// Children in insertion order: key=value, name{...} for sections and
// name[...] for arrays; a value that does not unescape shows as value!.
inline std::string flatten(const vexcfg::ConfigUnit& node) {
    std::string out;
    for (size_t i = 0; i < node.size(); ++i) {
        const vexcfg::ConfigUnit& child = node.get_sub_unit(static_cast<int>(i));
        if (!out.empty()) out += " ";
        out += child.get_key_name().c_str();
        switch (child.selfType()) {
            case vexcfg::CONFIG_UNIT_TYPE: {
                vask::string value;
                int code = child.get_vask_string(&value);
                out += "=" + visible(value) + (code != 0 ? "!" : "");
                break;
            }
            case vexcfg::CONFIG_GROUP_TYPE:
                out += "{" + flatten(child) + "}";
                break;
            case vexcfg::CONFIG_ARRAY_TYPE:
                out += "[" + flatten(child) + "]";
                break;
            default:
                out += "?";
        }
    }
    return out;
}

// The numbers of the lines reported as bad in a captured log, comma-joined.
inline std::string bad_lines(const std::string& log) {
    std::string out;
    const std::string mark = ", Line:";
    for (size_t pos = log.find(mark); pos != std::string::npos; pos = log.find(mark, pos + 1)) {
        size_t end = log.find(']', pos);
        if (!out.empty()) out += ",";
        out += log.substr(pos + mark.size(), end - pos - mark.size());
    }
    return out;
}

}  // namespace config_test
