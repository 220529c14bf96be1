/*
 * Implements a section of the configuration tree. Each child is kept in a hash map by name, which
 * owns the node, and in a list of names that sets the order for indexed access and printing. Keys
 * starting with @ are gathered into a ConfigArray child named without the @. A lookup that misses
 * records an error path and returns the shared error unit instead of throwing. Copies go through
 * _append_unit, which first detaches a source that overlaps the target. While parsing,
 * relativeSection resolves section headers, and the root's _dupMap records where each section
 * appears so that printGroup can report repeats.
 */
#include "configure/ConfigGroup.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include "configure/ConfigArray.h"
#include "configure/ConfigException.h"
#include "configure/utils/ConfigHelpers.h"
#include "configure/utils/ConfigLog.h"

namespace vexcfg {

namespace {

// Bucket count for each group's name map.
const size_t kFieldBuckets = 256;

// The name GLOBAL marks the root, and its children's error paths drop the prefix: "port" under
// GLOBAL gives "port", and under "server" gives "server.port".
bool is_global(const str_t& name) {
    return name == "GLOBAL";
}

// The path an error names for a child of the group: the root's children go
// by their own names.
str_t child_path(const str_t& group, const str_t& name) {
    if (is_global(group)) {
        return name;
    }
    str_t path(group);
    path.append(".");
    path.append(name);
    return path;
}

// True when node lies anywhere below root, array elements included.
bool holds(const ConfigUnit& root, const ConfigUnit* node) {
    // A recursive depth-first walk through get_sub_unit that stops at the first match.
    for (size_t i = 0; i < root.size(); ++i) {
        const ConfigUnit& child = root.get_sub_unit(static_cast<int>(i));
        if (&child == node || holds(child, node)) return true;
    }
    return false;
}

// Copying between a node and its own subtree would read children that the
// edit frees (the target's old children) or adds (the target inside the
// source, again and again). Such a source is first copied out of the tree,
// as it stands; copied is then the code of that copy, which stops where
// the edit itself would stop.
ConfigGroup* detached_copy(const ConfigUnit& unit, const ConfigUnit& target, int* copied) {
    // Returns NULL when no copy is needed, that is, when the source is the target itself or the
    // two are unrelated. Copying "a" onto its child "a.b", or "a.b" onto "a", takes a copy first.
    if (&unit == &target || (!holds(unit, &target) && !holds(target, &unit))) return NULL;
    ConfigGroup* copy;
    // The copy is a parentless node of the source's own kind, so _append_unit's type check passes.
    if (unit.selfType() == CONFIG_ARRAY_TYPE) {
        copy = new ConfigArray("", NULL);
    } else {
        copy = new ConfigGroup();
    }
    *copied = copy->_append_unit(unit, 0, 0);
    return copy;
}

}  // namespace

// Sets neither a name nor a father, and level is 0. detached_copy uses this constructor.
ConfigGroup::ConfigGroup() : _level(0), _dupLevel(0) {
    fieldMap.create(kFieldBuckets);
}

ConfigGroup::ConfigGroup(const char* name, ConfigGroup* father) : _level(0), _dupLevel(0) {
    // create() makes the name map.
    create(name, father);
}

void ConfigGroup::create(const char* name, ConfigGroup* father) {
    // An invalid name throws before any state is set.
    if (!isValidKeyName(name)) {
        VEXCFG_LOG(warning, "Configure : Unsupport  _name [%s]", name);
        VASK_THROW(ConfigException);
    }
    VEXCFG_LOG(debug, "Config: this=%lx, Set _name = %s, _father = %lx[%s]",
               reinterpret_cast<unsigned long>(this), name, reinterpret_cast<unsigned long>(father),
               father != NULL ? father->getName() : "NULL");
    _name = name;
    _father = father;
    fieldMap.create(kFieldBuckets);
    // Level counts depth: the root is 0, its child 1, its grandchild 2.
    _level = father != NULL ? father->getLevel() + 1 : 0;
}

ConfigGroup::~ConfigGroup() {
    // Children are freed before the map itself is destroyed.
    ConfigGroup::clear();
    if (fieldMap.destroy() != 0) {
        VEXCFG_LOG(warning, "Configure::~CofigGroup() : fieldMap.destory() failed ");
    }
}

// -------------------------------------------------------------- navigation

const ConfigUnit& ConfigGroup::operator[](const char* name) const {
    return (*this)[str_t(name)];
}

const ConfigUnit& ConfigGroup::operator[](const str_t& name) const {
    const field_map_t::value_type* found = fieldMap.find(name);
    if (found != NULL) return *found->second;
    // A miss records "group.name", or just "name" under GLOBAL, and returns the error unit.
    // Callers detect a miss by comparing addresses with get_err_unit(), as add_unit does.
    setErrorKeyPath(child_path(_name, name));
    VEXCFG_LOG(trace, "Configure: visiting key not found: ConfigGroup[str_t] : %s[%s]",
               _name.c_str(), name.c_str());
    return get_err_unit();
}

// A section has no positional access. Every index misses and logs a warning, for example
// "server[0]".
const ConfigUnit& ConfigGroup::operator[](int idx) const {
    str_t path(_name);
    path.appendf("[%d]", idx);
    setErrorKeyPath(path);
    VEXCFG_LOG(warning, "Configure: visit ConfigGroup[int] : %s[%d]", _name.c_str(), idx);
    return get_err_unit();
}

ConfigUnit& ConfigGroup::operator[](const char* name) {
    return const_cast<ConfigUnit&>(static_cast<const ConfigGroup&>(*this)[name]);
}

ConfigUnit& ConfigGroup::operator[](const str_t& name) {
    return const_cast<ConfigUnit&>(static_cast<const ConfigGroup&>(*this)[name]);
}

ConfigUnit& ConfigGroup::operator[](int idx) {
    return const_cast<ConfigUnit&>(static_cast<const ConfigGroup&>(*this)[idx]);
}

const ConfigUnit& ConfigGroup::get_sub_unit(int idx) const {
    if (idx < 0 || static_cast<size_t>(idx) >= fieldList.size()) return get_err_unit();
    // The index follows fieldList order and the name is then looked up in the map, so the list and
    // the map must hold the same keys.
    const field_map_t::value_type* found = fieldMap.find(fieldList[idx]);
    return found != NULL ? *found->second : get_err_unit();
}

int ConfigGroup::selfType() const {
    return CONFIG_GROUP_TYPE;
}

size_t ConfigGroup::size() const {
    return fieldList.size();
}

const str_t& ConfigGroup::get_key_name() const {
    return _name;
}

// ----------------------------------------------------------- typed getters

ErrCode ConfigGroup::groupAsValue() const {
    // Any typed read of a section fails with GROUPTOUNIT and names the section itself as the error
    // path.
    setErrorKeyPath(_name);
    return GROUPTOUNIT;
}

// Expands to one get_ function per type that VEXCFG_TYPED_GETTERS lists, and each one returns
// GROUPTOUNIT.
#define VEXCFG_DEFINE_GROUP_GET(name, T)                \
    ErrCode ConfigGroup::get_##name(T* /*out*/) const { \
        return groupAsValue();                          \
    }
VEXCFG_TYPED_GETTERS(VEXCFG_DEFINE_GROUP_GET)
#undef VEXCFG_DEFINE_GROUP_GET

ErrCode ConfigGroup::get_cstr(char* /*buf*/, size_t /*len*/) const {
    return groupAsValue();
}

const char* ConfigGroup::to_cstr(ErrCode* err) const {
    popError(err, groupAsValue());
    return NULL;
}

// ------------------------------------------------------------------ editing

int ConfigGroup::push(const str_t& key, ConfigUnit* unit) {
    // "@host" goes into the array "host": the first such key creates the array and later ones
    // append to it. If "host" already names a plain key or a section, push throws.
    if (key.size() > 0 && key.c_str()[0] == '@') {
        str_t name = key.substr(1, str_t::npos);
        field_map_t::value_type* found = fieldMap.find(name);
        if (found == NULL) {
            ConfigArray* array = new ConfigArray(name.c_str(), this);
            // The new array is linked in through the plain-key path before its first element is
            // added, so it takes its place in fieldList in order.
            push(name, array);
            VEXCFG_LOG(trace, "Config : we have new array [%s]", name.c_str());
            array->push(key, unit);
        } else if (found->second->selfType() == CONFIG_ARRAY_TYPE) {
            static_cast<ConfigArray*>(found->second)->push(key, unit);
        } else {
            VEXCFG_LOG(warning, "Configure : ambiguity key [%s]", key.c_str());
            VASK_THROW(ConfigException);
        }
        return 0;
    }
    // Plain keys must be unique. A duplicate throws, and the unit stays with the caller.
    if (fieldMap.find(key) != NULL) {
        VEXCFG_LOG(warning, "Configure : [%s] Duplicate key [%s]", _name.c_str(), key.c_str());
        VASK_THROW(ConfigException);
    }
    if (fieldMap.set(key, unit, 1) < 0) {
        VEXCFG_LOG(warning, "Configure : [%s] cannot store key [%s]", _name.c_str(), key.c_str());
        VASK_THROW(ConfigException);
    }
    // The name joins the order list only after the map has accepted it, which keeps the two in
    // step.
    fieldList.push_back(key);
    VEXCFG_LOG(trace, "Configure : Push key [%s] to [%s]", key.c_str(), _name.c_str());
    return 0;
}

int ConfigGroup::add_unit(const str_t& key, const str_t& value, int objtype, int except,
                          ConfigUnit** ref) {
    // An @key is never found here, because arrays are stored without the @. Repeated @keys
    // therefore go on to push, which appends them.
    if (&(*this)[key] != &get_err_unit()) {
        return failEdit(DUPLICATED_KEY, except, kGroupBufferWarning);
    }
    ConfigUnit* unit = create_unit(key, value, objtype, this);
    if (unit != NULL) {
        try {
            push(key, unit);
        } catch (ConfigException&) {
            // An @key whose array name is taken by a key or section: the
            // node was never linked, so it is ours to free.
            delete unit;
            unit = NULL;
        }
    }
    if (unit == NULL) {
        if (except) popError(NULL, CONFIG_ERROR);
        return CONFIG_ERROR;
    }
    if (ref != NULL) *ref = unit;
    return OK;
}

int ConfigGroup::del_unit(const str_t& key, int except) {
    ConfigUnit& unit = (*this)[key];
    if (&unit == &get_err_unit()) {
        return failEdit(NOSUCHKEY, except, kGroupBufferWarning);
    }
    // The name leaves the order list, then the map entry goes, and only then is the node freed;
    // unit still refers to it until the delete.
    for (std::vector<str_t>::iterator it = fieldList.begin(); it != fieldList.end(); ++it) {
        if (*it == key) {
            fieldList.erase(it);
            break;
        }
    }
    fieldMap.erase(key);
    delete &unit;
    return OK;
}

// Appends copies of unit's children, and the two nodes' kinds must match. With check set, every
// child is tested first, and nothing is added if one is an error unit or already present here.
// Copying stops at the first failing child, and children already added stay.
int ConfigGroup::_append_unit(const ConfigUnit& unit, int check, int except) {
    int result = OK;
    if (unit.selfType() != selfType()) {
        result = ERROR;
    } else if (check) {
        for (size_t i = 0; i < unit.size(); ++i) {
            const ConfigUnit& child = unit.get_sub_unit(static_cast<int>(i));
            if (child.selfType() == CONFIG_ERROR_TYPE) {
                result = ERROR;
                break;
            }
            const str_t& name = child.get_key_name();
            if (&(*this)[name] != &get_err_unit()) {
                setErrorKeyPath(child_path(_name, name));
                result = DUPLICATED_KEY;
                break;
            }
        }
    }
    int copied = OK;
    std::unique_ptr<ConfigGroup> copy;
    // A detached copy is taken only when the checks passed. copied holds the copy's own result,
    // which is applied after the loop, so the children the copy did receive are still appended.
    if (result == OK) copy.reset(detached_copy(unit, *this, &copied));
    const ConfigUnit& source = copy ? *copy : unit;
    // Taken once: appending a node to itself must not chase its own growth.
    size_t count = source.size();
    for (size_t i = 0; result == OK && i < count; ++i) {
        const ConfigUnit& child = source.get_sub_unit(static_cast<int>(i));
        switch (child.selfType()) {
            case CONFIG_UNIT_TYPE:
                result =
                    add_unit(child.get_key_name(), child.rawValue(), CONFIG_UNIT_TYPE, 0, NULL);
                break;
            case CONFIG_GROUP_TYPE:
            case CONFIG_ARRAY_TYPE: {
                ConfigUnit* node = NULL;
                // Sections and arrays are recreated empty and then filled recursively, with except
                // passed down to the nested calls.
                result = add_unit(child.get_key_name(), str_t(), child.selfType(), 0, &node);
                if (result == OK) result = node->_append_unit(child, 0, except);
                break;
            }
            default:
                result = ERROR;
                break;
        }
    }
    // A partial detached copy makes the whole append return that copy's code, even when every
    // append in the loop succeeded.
    if (result == OK) result = copied;
    // Whatever the code, the failure goes to failEdit as ERROR, while the specific code is what
    // the method returns.
    if (result != OK) failEdit(ERROR, except, kUnitBufferWarning);
    return result;
}

int ConfigGroup::copy_unit(const ConfigUnit& unit, int except) {
    // Replaces this node's children with copies of unit's children.
    if (unit.selfType() == selfType()) {
        // Copying a section onto itself would first empty the source.
        if (&unit == this) return OK;
        // A source inside this node is taken out before clear() frees it.
        int copied = OK;
        std::unique_ptr<ConfigGroup> copy(detached_copy(unit, *this, &copied));
        // clear() frees the old children. Had the source been among them, _append_unit would read
        // freed nodes, which is why the copy is taken first.
        clear();
        // This node is empty when the check runs, so check = 1 here can reject only error-type
        // children.
        int result = _append_unit(copy ? *copy : unit, 1, except);
        if (result == OK && copied != OK) {
            result = copied;
            failEdit(ERROR, except, kUnitBufferWarning);
        }
        return result;
    }
    return failEdit(ERROR, except, kUnitBufferWarning);
}

ConfigUnit& ConfigGroup::operator=(ConfigUnit& unit) {
    return ConfigUnit::operator=(unit);
}

void ConfigGroup::clear() {
    // Iterating the map frees each child exactly once, since the list holds only names.
    for (field_map_t::iterator it = fieldMap.begin(); it != fieldMap.end(); ++it) delete it->second;
    fieldMap.clear();
    fieldList.clear();
}

// ------------------------------------------------------ the section cursor

void ConfigGroup::trackSection(ConfigUnit* globalSec, ConfigGroup* section, int depth,
                               bool created) {
    ConfigGroup* root = dynamic_cast<ConfigGroup*>(globalSec);
    // Tracking happens only when the root is a ConfigGroup with a nonzero _dupLevel. Level 1
    // tracks only sections at depth 1.
    if (root == NULL || root->_dupLevel == 0) return;
    if (root->_dupLevel == 1 && depth != 1) return;
    dup_position position;
    // The position comes from the root's current _at_file and _at_line; the file is empty when it
    // is unset.
    position.file = root->_at_file != NULL ? root->_at_file : "";
    position.line = root->_at_line;
    // A new section starts its list with this position. A revisited section must already be in the
    // map, or the call throws. A header [a] seen twice ends up with two positions.
    if (created) {
        std::vector<dup_position> positions(1, position);
        root->_dupMap.set(section, positions, 1);
        return;
    }
    dup_map_t::value_type* found = root->_dupMap.find(section);
    if (found == NULL) {
        VEXCFG_LOG(warning, "Config : dup-map failed to find [%s]", section->getName());
        VASK_THROW(ConfigException);
    }
    found->second.push_back(position);
}

// Resolves a dotted header from this section. Every segment but the last must name an existing
// section, and the last is found or created. depth counts the segments consumed since the last
// GLOBAL.
ConfigUnit* ConfigGroup::relativeSection(ConfigUnit* globalSec, str_t path, int* depth) {
    // Segment by segment in one loop, not one call per segment: a header can
    // name GLOBAL (and so climb back to the root) any number of times, and
    // must not exhaust the stack however long it is.
    ConfigGroup* group = this;
    const char* p = path.c_str();
    for (;;) {
        VEXCFG_LOG(trace, "Config : [relativeSection]Current section : [%s] depth[%d]",
                   group->getName(), *depth);
        if (*p == '\0') return group;
        // "GLOBAL" or "GLOBAL.x" restarts at the root and resets depth. p skips 7 or 6 characters,
        // so "GLOBAL.a.b" continues with "a.b".
        if (strcmp(p, "GLOBAL") == 0 || strncmp(p, "GLOBAL.", 7) == 0) {
            ConfigGroup* root = dynamic_cast<ConfigGroup*>(globalSec);
            VEXCFG_LOG(trace, "Config : switch to global [%s] <-- This must be GLOBAL",
                       root != NULL ? root->getName() : "NULL");
            *depth = 0;
            p += p[6] == '.' ? 7 : 6;
            // A root that is not a ConfigGroup resolves the rest of the path through its own
            // relativeSection.
            if (root == NULL) return globalSec->relativeSection(globalSec, str_t(p), depth);
            group = root;
            continue;
        }
        const char* dot = strchr(p, '.');
        // With no dot left, the rest is the last segment, which is handled after the loop.
        if (dot == NULL) break;
        str_t head(p, static_cast<size_t>(dot - p));
        field_map_t::value_type* found = group->fieldMap.find(head);
        // Each intermediate segment must exist: "a.b" with no section "a" throws.
        if (found == NULL) {
            VEXCFG_LOG(warning, "Configure : No previous section named [%s]", head.c_str());
            VASK_THROW(ConfigException);
        }
        ++*depth;
        // Only a section can hold further sections; a key or an array on the
        // way resolves to nothing.
        if (found->second->selfType() != CONFIG_GROUP_TYPE) return NULL;
        group = static_cast<ConfigGroup*>(found->second);
        p = dot + 1;
    }
    // An existing section of this name is reused and tracked as a revisit. An existing key or
    // array of the same name throws.
    str_t name(p);
    field_map_t::value_type* found = group->fieldMap.find(name);
    if (found != NULL) {
        if (found->second->selfType() != CONFIG_GROUP_TYPE) {
            VEXCFG_LOG(warning, "Config : Duplicate key or group name [%s]", p);
            VASK_THROW(ConfigException);
        }
        ++*depth;
        ConfigGroup* section = static_cast<ConfigGroup*>(found->second);
        trackSection(globalSec, section, *depth, false);
        return section;
    }
    // A name starting with @ is never found above, so each "[@item]" header creates a new section
    // that push places into the array "item". Such elements are not tracked for duplicates.
    ConfigGroup* section = new ConfigGroup(p, group);
    VEXCFG_LOG(trace, "Config : set Section: New[%s] -> Father[%s]", p, group->getName());
    try {
        group->push(name, section);
    } catch (ConfigException&) {
        // push throws on a name clash. The unlinked section is freed and the exception passes on.
        delete section;
        throw;
    }
    ++*depth;
    if (p[0] != '@') trackSection(globalSec, section, *depth, true);
    return section;
}

// --------------------------------------------------------- compare and print

int ConfigGroup::equals(const ConfigUnit& other) const {
    // Walks this group's map in hash order and looks each name up in other. Any vask exception
    // raised along the way counts as a difference.
    try {
        for (field_map_t::iterator it = fieldMap.begin(); it != fieldMap.end(); ++it) {
            if (it->second->equals(other[it->first]) != 0) return -1;
        }
        return 0;
    } catch (vask::Exception&) {
        return -1;
    }
}

void ConfigGroup::print(int indent) const {
    // Builds the full dotted name by prepending each ancestor: "b" under "a" under the root prints
    // as "GLOBAL.a.b".
    str_t full(_name);
    for (const ConfigGroup* g = _father; g != NULL; g = g->getFather()) {
        str_t longer(g->getName());
        longer.append(".");
        longer.append(full);
        full = longer;
    }
    pindent(indent);
    printf("Section-------[%s]\n", full.c_str());
    // Children are printed by kind: plain keys first, then arrays, then sections, each in
    // insertion order. Children of any other kind are not printed.
    static const int kOrder[] = {CONFIG_UNIT_TYPE, CONFIG_ARRAY_TYPE, CONFIG_GROUP_TYPE};
    for (int kind : kOrder) {
        for (size_t i = 0; i < fieldList.size(); ++i) {
            const ConfigUnit& child = get_sub_unit(static_cast<int>(i));
            if (child.selfType() == kind) child.print(indent + 1);
        }
    }
}

// ---------------------------------------------------- duplicate sections

int ConfigGroup::printGroup() {
    // Level 3 lists every tracked section (threshold 1). Levels 1 and 2 list only sections seen at
    // least twice, and only those levels return DUPLICATED_GROUP. Example: at level 2, with [a]
    // seen twice and [b] once, count is 1, a's two positions are logged, and the call returns
    // DUPLICATED_GROUP.
    if (_dupLevel == 0) return 0;
    size_t threshold = _dupLevel == 3 ? 1 : 2;
    int count = 0;
    for (dup_map_t::iterator it = _dupMap.begin(); it != _dupMap.end(); ++it) {
        if (it->second.size() >= threshold) ++count;
    }
    qv_writelog(4, "ConfigGroup: There are %d (duplicate) group names in total:", count);
    for (dup_map_t::iterator it = _dupMap.begin(); it != _dupMap.end(); ++it) {
        if (it->second.size() < threshold) continue;
        ConfigGroup* section = static_cast<ConfigGroup*>(it->first);
        for (size_t i = 0; i < it->second.size(); ++i) {
            qv_writelog(4, "\t[Group: %s][Depth: %03d][File: %s][Line: %03d]", section->getName(),
                        section->getLevel(), it->second[i].file.c_str(), it->second[i].line);
        }
    }
    return (_dupLevel == 1 || _dupLevel == 2) && count > 0 ? DUPLICATED_GROUP : 0;
}

}  // namespace vexcfg
