// A named section: children by name (a hash map of 256 buckets) and in
// insertion order. The group owns its children; destroying or clearing it
// destroys the subtree. Getters on a group answer GROUPTOUNIT.
#pragma once

#include <vector>

#include "configure/ConfigUnit.h"
#include "vask/containers/hash/vask_hashmap.h"

namespace vexcfg {

class ConfigGroup : public ConfigError {
public:
    // Where a section was opened in the text; tracked by Configure::load_ex.
    struct dup_position {
        str_t file;
        int line;
    };
    typedef vask::hashmap<str_t, ConfigUnit*> field_map_t;
    typedef vask::hashmap<ConfigUnit*, std::vector<dup_position> > dup_map_t;

    ConfigGroup();
    // Checks the name (throws ConfigException after a warning) and links the
    // group below father.
    ConfigGroup(const char* name, ConfigGroup* father);
    virtual ~ConfigGroup();

    virtual const ConfigUnit& operator[](const char* name) const;
    virtual const ConfigUnit& operator[](const str_t& name) const;
    virtual const ConfigUnit& operator[](int idx) const;
    virtual ConfigUnit& operator[](const char* name);
    virtual ConfigUnit& operator[](const str_t& name);
    virtual ConfigUnit& operator[](int idx);
    virtual ConfigUnit& operator=(ConfigUnit& unit);

#define VEXCFG_DECLARE_GROUP_GET(name, T) \
    using ConfigError::get_##name;        \
    virtual ErrCode get_##name(T* out) const;
    VEXCFG_TYPED_GETTERS(VEXCFG_DECLARE_GROUP_GET)
#undef VEXCFG_DECLARE_GROUP_GET
    using ConfigError::get_cstr;
    using ConfigError::to_cstr;
    virtual const char* to_cstr(ErrCode* err = NULL) const;
    virtual ErrCode get_cstr(char* buf, size_t len) const;

    virtual vask::var::IVar& to_IVar(vask::ResourcePool* pool, ErrCode* err = NULL) const;
    virtual int selfType() const;
    virtual size_t size() const;
    virtual const ConfigUnit& get_sub_unit(int idx) const;
    virtual int equals(const ConfigUnit& other) const;
    virtual int add_unit(const str_t& key, const str_t& value, int objtype = CONFIG_UNIT_TYPE,
                         int except = 0, ConfigUnit** ref = NULL);
    virtual int copy_unit(const ConfigUnit& unit, int except = 0);
    virtual int del_unit(const str_t& key, int except = 0);
    virtual void print(int indent = 0) const;
    virtual ConfigUnit* relativeSection(ConfigUnit* globalSec, str_t path, int* depth);
    virtual const str_t& get_key_name() const;
    virtual void clear();
    virtual int _append_unit(const ConfigUnit& unit, int check, int except);

    void create(const char* name, ConfigGroup* father);
    // Adds a child; a key beginning with @ appends to the array of that name
    // (created on first use). Throws ConfigException on a clash.
    int push(const str_t& key, ConfigUnit* unit);
    const char* getName() const {
        return _name.c_str();
    }
    ConfigGroup* getFather() const {
        return _father;
    }
    int getLevel() const {
        return _level;
    }
    // Reports the sections opened more than once during a tracked load.
    int printGroup();

protected:
    // The getters' common failure: the group's own path, then GROUPTOUNIT.
    ErrCode groupAsValue() const;
    // Records where a tracked section was opened (Configure::load_ex).
    void trackSection(ConfigUnit* globalSec, ConfigGroup* section, int depth, bool created);

    int _level;
    str_t _name;
    std::vector<str_t> fieldList;
    mutable field_map_t fieldMap;
    dup_map_t _dupMap;
    int _dupLevel;

private:
    ConfigGroup(const ConfigGroup&) = delete;
    ConfigGroup& operator=(const ConfigGroup&) = delete;
};

}  // namespace vexcfg
