// Helpers of the configuration tests: a private temporary directory for
// configuration files, and a one-line picture of a tree.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "configure/Configure.h"

namespace config_test {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vexcfg_test.XXXXXX";
        const char* made = mkdtemp(tmpl);
        path_ = made != NULL ? made : "";
    }
    ~TempDir() {
        DIR* dir = opendir(path_.c_str());
        if (dir != NULL) {
            while (dirent* e = readdir(dir)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
            }
            closedir(dir);
        }
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::string& text) const {
        std::string file = path_ + "/" + name;
        FILE* f = fopen(file.c_str(), "wb");
        if (f != NULL) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return file;
    }

private:
    std::string path_;
};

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
