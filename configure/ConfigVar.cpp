// Conversions between configuration trees and dynamic values: to_IVar of
// every node kind, and Configure::loadIVar, which writes a dictionary as
// configuration text and parses it back through the reader.
#include <ctype.h>
#include <string.h>

#include "configure/ConfigException.h"
#include "configure/Configure.h"
#include "configure/utils/ConfigLog.h"
#include "vask/ResourcePool.h"
#include "vask/var/Array.h"
#include "vask/var/Dict.h"
#include "vask/var/IVar.h"
#include "vask/var/Null.h"
#include "vask/var/String.h"

namespace vexcfg {

namespace {

// The shared Null value that every failing conversion answers, so callers always get a reference
// back and read the failure from err.
vask::var::IVar& null_value() {
    return vask::var::Null::null;
}

// ------------------------------------------------------ value to text

enum { VAR_ARRAY = 0, VAR_DICT = 1, VAR_PLAIN = 2 };

// Sorts a value into one of three kinds: a dictionary becomes a section, an array becomes repeated
// keys or sections, and anything else becomes one key line.
int varType(const vask::var::IVar& v) {
    if (v.is_array()) return VAR_ARRAY;
    if (v.is_dict()) return VAR_DICT;
    return VAR_PLAIN;
}

// True for plain values and arrays of plain values: what a key line holds.
bool isVarUnit(const vask::var::IVar& v, int dep) {
    // seeVarDict calls this with dep 1. A plain value answers true at once. An array looks only at
    // its first element, at dep 0, and an array nested in that recurses to -1 and throws. Mixed
    // arrays pass this check and are caught in seeVar.
    if (dep < 0) VASK_THROW(ConfigException) << "Multi-dimension array is not supported.";
    if (v.is_array()) return isVarUnit(v[0], dep - 1);
    return !v.is_dict();
}

// The header of the next section: absolute below the root, relative (by
// leading dots) below an array element, whose name cannot be written.
str_t nextSectionName(const str_t& section, const str_t& key, bool isArray) {
    // Examples: section "" with key "GLOBAL" gives "GLOBAL"; section "GLOBAL" with key "a" gives
    // "a"; section "a" with array key "b" gives "a.@b"; below "a.@b", key "c" gives "..c", one dot
    // per level of the current section.
    const char* prefix = isArray ? "@" : "";
    str_t name;
    if (section == "GLOBAL") {
        name.append(prefix);
        name.append(key);
        return name;
    }
    if (memchr(section.c_str(), '@', section.size()) != NULL) {
        size_t dots = 1;
        for (size_t i = 0; i < section.size(); ++i) {
            if (section.c_str()[i] == '.') ++dots;
        }
        name.append(dots, '.');
        name.append(prefix);
        name.append(key);
        return name;
    }
    name = section;
    if (section.size() > 0) name.append(".");
    name.append(prefix);
    name.append(key);
    return name;
}

// Numbers are written as to_string gives them. Other text is written byte by byte: control bytes,
// bytes of 0x7F and above, quotes and backslashes become \xHH, and the value is then quoted. For
// example, a"b is written as "a\x22b".
str_t seeVarUnit(const vask::var::IVar& v, const str_t& key, bool isArray) {
    str_t text = v.to_string();
    str_t written;
    if (v.is_int32() || v.is_int64() || v.is_double()) {
        written = text;
    } else {
        const char* p = text.c_str();
        size_t n = text.size();
        // Blanks at either end would be trimmed by the reader: quote them.
        bool quote = n > 0 && (p[0] == ' ' || p[n - 1] == ' ');
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(p[i]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '\\') {
                written.appendf("\\x%02x", c);
                quote = true;
            } else {
                written.push_back(static_cast<char>(c));
            }
        }
        if (quote) {
            str_t quoted("\"");
            quoted.append(written);
            quoted.append("\"");
            written = quoted;
        }
    }
    str_t line;
    // Produces "key : value", or "@key : value" for one element of an array of plain values.
    line.appendf("%s%s : %s\n", isArray ? "@" : "", key.c_str(), written.c_str());
    return line;
}

// Declared ahead because seeVar and seeVarDict call each other.
str_t seeVar(const vask::var::IVar& v, str_t* section, const str_t& key);

// Writes the header named by *section, then the dictionary's key lines, then its sub-sections.
str_t seeVarDict(const vask::var::IVar& v, str_t* section) {
    VEXCFG_LOG(trace, "Var %s is dict.", section->c_str());
    str_t text;
    text.appendf("[%s]\n", section->c_str());
    // Key lines first: after a sub-section header they would land in it.
    for (vask::var::DictConstIterator it = v.dict_begin(); it != v.dict_end(); ++it) {
        if (isVarUnit(it->value(), 1)) text.append(seeVar(it->value(), section, it->key()));
    }
    for (vask::var::DictConstIterator it = v.dict_begin(); it != v.dict_end(); ++it) {
        if (isVarUnit(it->value(), 1)) continue;
        // seeVar overwrites *section with the child's name, so it is restored to keep each
        // sibling's header derived from this dictionary's section.
        str_t saved(*section);
        text.append(seeVar(it->value(), section, it->key()));
        *section = saved;
    }
    return text;
}

str_t seeVar(const vask::var::IVar& v, str_t* section, const str_t& key) {
    switch (varType(v)) {
        case VAR_DICT:
            *section = nextSectionName(*section, key, false);
            return seeVarDict(v, section);
        case VAR_ARRAY: {
            VEXCFG_LOG(trace, "Var %s is array.", key.c_str());
            str_t text;
            size_t n = v.size();
            // An empty array writes nothing, so its key is absent after the text is read back.
            if (n == 0) return text;
            const vask::var::IVar& first = v[0];
            int kind = varType(first);
            // An array of dictionaries gets one "@key" section name. Each element writes that same
            // header again, one section per element.
            if (kind == VAR_DICT) *section = nextSectionName(*section, key, true);
            for (size_t i = 0; i < n; ++i) {
                // Every element is checked against the kind of the first element, so nested or
                // mixed arrays throw here.
                const vask::var::IVar& element = v[static_cast<int>(i)];
                int element_kind = varType(element);
                if (element_kind == VAR_ARRAY) {
                    VASK_THROW(ConfigException) << "Multi-dimension array is not supported.";
                }
                if (element_kind != kind) {
                    VASK_THROW(ConfigException) << "array elements should be the same type.";
                }
                if (element_kind == VAR_DICT) {
                    text.append(seeVarDict(element, section));
                } else {
                    text.append(seeVarUnit(element, key, true));
                }
            }
            return text;
        }
        default:
            return seeVarUnit(v, key, false);
    }
}

}  // namespace

// ------------------------------------------------------ tree to values

vask::var::IVar& ConfigUnit::to_IVar_without_pool(const char* kind, const str_t& path,
                                                  ErrCode* err) const {
    // Every node kind answers NULLBUFFER and the Null value when no pool is given, recording the
    // node's key path.
    VEXCFG_LOG(trace, "Configure: visit %s.to_IVar() failed : NULLBUFFER", kind);
    setErrorKeyPath(path);
    popError(err, NULLBUFFER);
    return null_value();
}

vask::var::IVar& ConfigUnit::to_IVar(vask::ResourcePool* pool, ErrCode* err) const {
    if (pool == NULL) return to_IVar_without_pool("ConfigUnit", _key, err);
    // The string is created even when the unit holds a conversion error. The error itself is
    // passed through err.
    if (_cstr_err != OK) setErrorKeyPath(_key);
    popError(err, _cstr_err);
    return pool->create<vask::var::String>(_cstr);
}

vask::var::IVar& ConfigError::to_IVar(vask::ResourcePool* /*pool*/, ErrCode* err) const {
    popError(err, NOSUCHKEY);
    return null_value();
}

// Fields are visited in fieldList order, so the dictionary keeps the file's key order. A listed
// name missing from fieldMap is skipped. The same err is handed to every child.
vask::var::IVar& ConfigGroup::to_IVar(vask::ResourcePool* pool, ErrCode* err) const {
    if (pool == NULL) return to_IVar_without_pool("ConfigGroup", _name, err);
    vask::var::IVar& dict = pool->create<vask::var::Dict>();
    for (size_t i = 0; i < fieldList.size(); ++i) {
        const field_map_t::value_type* found = fieldMap.find(fieldList[i]);
        if (found == NULL) continue;
        dict.set(fieldList[i], found->second->to_IVar(pool, err));
    }
    return dict;
}

vask::var::IVar& ConfigArray::to_IVar(vask::ResourcePool* pool, ErrCode* err) const {
    if (pool == NULL) return to_IVar_without_pool("ConfigArray", _name, err);
    vask::var::IVar& array = pool->create<vask::var::Array>();
    // Elements keep their index, and each one is converted with the same pool and err.
    for (size_t i = 0; i < vec.size(); ++i) array.set(i, vec[i]->to_IVar(pool, err));
    return array;
}

// ------------------------------------------------------ values to tree

int Configure::loadIVar(const vask::var::IVar& ivar) {
    if (!ivar.is_dict()) {
        VEXCFG_LOG(warning, "loadIVar : ivar should be a dict!");
        return -1;
    }
    try {
        str_t section;
        // Starting from an empty section with key "GLOBAL" makes the first header "[GLOBAL]", and
        // top-level keys are written below it.
        str_t text = seeVar(ivar, &section, "GLOBAL");
        // This registers the object's only reader. It answers NULL on an object that has already
        // been loaded, which ends here as -1.
        char* buffer = getRebuildBuffer(text.size());
        if (buffer == NULL) VASK_THROW(ConfigException) << "No memory???";
        // Copies the terminating NUL as well as the text.
        memcpy(buffer, text.c_str(), text.size() + 1);
        return rebuild();
    } catch (vask::Exception& e) {
        VEXCFG_LOG(warning, "loadIVar : catch exception : [%s:%d]%s", e.file(), e.line(), e.what());
        return -1;
    } catch (...) {
        VEXCFG_LOG(warning, "loadIVar : other err...");
        return -1;
    }
}

}  // namespace vexcfg
