/*
 * Implements an array section of the configuration tree. Its elements sit in a vector in insertion
 * order and can be reached only by index. Name lookups never find anything: they record a dotted
 * error path and return the shared error unit. Edits append elements that must match the first
 * element's kind, and delete elements by an integer index given as a string. The array deletes
 * every element it holds on clear and on destruction. Comparison checks each element against the
 * element at the same index in the other unit.
 */
#include "configure/ConfigArray.h"

#include <stdio.h>

#include "configure/ConfigException.h"
#include "configure/utils/ConfigHelpers.h"
#include "configure/utils/ConfigLog.h"
#include "configure/utils/Trans.h"

namespace vexcfg {

// A leading @ is dropped, so "@servers" is stored as "servers".
ConfigArray::ConfigArray(const char* name, ConfigGroup* father)
    : ConfigGroup(name[0] == '@' ? name + 1 : name, father) {}

ConfigArray::~ConfigArray() {
    // Frees the elements before the base destructor runs; the base destructor then clears its own
    // name map, which is empty for an array.
    ConfigArray::clear();
}

// -------------------------------------------------------------- navigation

const ConfigUnit& ConfigArray::operator[](const char* name) const {
    // An array has no named members. For an array "hosts", ["x"] records "hosts.x" as the error
    // path and returns the error unit.
    str_t path(_name);
    path.append(".");
    path.append(name);
    setErrorKeyPath(path);
    VEXCFG_LOG(trace, "Configure: visit ConfigArray[char *] : %s[%s]\n", _name.c_str(), name);
    return get_err_unit();
}

const ConfigUnit& ConfigArray::operator[](const str_t& name) const {
    str_t path(_name);
    path.append(".");
    path.append(name);
    setErrorKeyPath(path);
    VEXCFG_LOG(trace, "Configure: visit ConfigArray[str_t] : %s[%s]\n", _name.c_str(),
               name.c_str());
    return get_err_unit();
}

const ConfigUnit& ConfigArray::operator[](int idx) const {
    // Valid indices run from 0 to size-1. Anything else records an error path such as "hosts[3]"
    // for a three-element array.
    if (idx >= 0 && static_cast<size_t>(idx) < vec.size()) return *vec[idx];
    str_t path(_name);
    path.appendf("[%d]", idx);
    setErrorKeyPath(path);
    VEXCFG_LOG(trace, "Configure: visit element not exist ConfigArray[int] : %s[%d]", _name.c_str(),
               idx);
    return get_err_unit();
}

// The non-const forms reuse the const lookup and cast away const, so a miss returns the shared
// error unit.
ConfigUnit& ConfigArray::operator[](const char* name) {
    return const_cast<ConfigUnit&>(static_cast<const ConfigArray&>(*this)[name]);
}

ConfigUnit& ConfigArray::operator[](const str_t& name) {
    return const_cast<ConfigUnit&>(static_cast<const ConfigArray&>(*this)[name]);
}

ConfigUnit& ConfigArray::operator[](int idx) {
    return const_cast<ConfigUnit&>(static_cast<const ConfigArray&>(*this)[idx]);
}

const ConfigUnit& ConfigArray::get_sub_unit(int idx) const {
    // Unlike operator[], an out-of-range index returns the error unit without setting an error
    // path.
    if (idx < 0 || static_cast<size_t>(idx) >= vec.size()) return get_err_unit();
    return *vec[idx];
}

int ConfigArray::selfType() const {
    return CONFIG_ARRAY_TYPE;
}

size_t ConfigArray::size() const {
    return vec.size();
}

// ------------------------------------------------------------------ editing

int ConfigArray::push(str_t key, ConfigUnit* unit) {
    // key is only logged here; the array keeps no names.
    VEXCFG_LOG(debug, "[%lx]ConfigArray[%lx] [%s].push", reinterpret_cast<unsigned long>(this),
               reinterpret_cast<unsigned long>(unit), key.c_str());
    vec.push_back(unit);
    return 0;
}

int ConfigArray::add_unit(const str_t& key, const str_t& value, int objtype, int except,
                          ConfigUnit** ref) {
    // Elements of one array are all of the first element's kind.
    if (vec.empty() || vec[0]->selfType() == objtype) {
        // A kind mismatch and a failed create_unit both end in CONFIG_ERROR. When except is set,
        // the error is also passed to popError.
        ConfigUnit* unit = create_unit(key, value, objtype, this);
        if (unit != NULL) {
            push(key, unit);
            if (ref != NULL) *ref = unit;
            return OK;
        }
    }
    if (except) popError(NULL, CONFIG_ERROR);
    return CONFIG_ERROR;
}

int ConfigArray::del_unit(const str_t& key, int except) {
    long long idx = -1;
    // The key is parsed as an integer index: "1" removes the second element, and later elements
    // shift down by one. Keys that are not numbers, or are out of range, fail with NOSUCHKEY.
    if (Trans::str2int64(key, &idx) == OK && idx >= 0 &&
        static_cast<unsigned long long>(idx) < vec.size()) {
        // The element is freed before its slot is erased, so any reference to it no longer points
        // to a live node.
        delete vec[idx];
        vec.erase(vec.begin() + idx);
        return OK;
    }
    return failEdit(NOSUCHKEY, except, kGroupBufferWarning);
}

ConfigUnit& ConfigArray::operator=(ConfigUnit& unit) {
    return ConfigUnit::operator=(unit);
}

void ConfigArray::clear() {
    for (size_t i = 0; i < vec.size(); ++i) delete vec[i];
    vec.clear();
}

// --------------------------------------------------------- compare and print

int ConfigArray::equals(const ConfigUnit& other) const {
    // Only this array's length is walked, indexing other by position. Any vask exception raised
    // during the comparison counts as a difference.
    try {
        for (size_t i = 0; i < vec.size(); ++i) {
            if (vec[i]->equals(other[static_cast<int>(i)]) != 0) return -1;
        }
        return 0;
    } catch (vask::Exception&) {
        return -1;
    }
}

// Elements print one level deeper inside the braces.
void ConfigArray::print(int indent) const {
    pindent(indent);
    printf("Array--------[%s] : {\n", _name.c_str());
    for (size_t i = 0; i < vec.size(); ++i) vec[i]->print(indent + 1);
    pindent(indent);
    printf("}\n");
}

}  // namespace vexcfg
