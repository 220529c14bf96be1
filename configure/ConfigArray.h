// An ordered list of elements (plain units or sections) stored under the
// array's name without its @. The array owns its elements; its name map
// stays empty.
#pragma once

#include <vector>

#include "configure/ConfigGroup.h"

namespace vexcfg {

class ConfigArray : public ConfigGroup {
public:
    // name may carry one leading @, which is dropped.
    ConfigArray(const char* name, ConfigGroup* father);
    virtual ~ConfigArray();

    virtual const ConfigUnit& operator[](const char* name) const;
    virtual const ConfigUnit& operator[](const str_t& name) const;
    virtual const ConfigUnit& operator[](int idx) const;
    virtual ConfigUnit& operator[](const char* name);
    virtual ConfigUnit& operator[](const str_t& name);
    virtual ConfigUnit& operator[](int idx);
    virtual ConfigUnit& operator=(ConfigUnit& unit);

    virtual vask::var::IVar& to_IVar(vask::ResourcePool* pool, ErrCode* err = NULL) const;
    virtual int selfType() const;
    virtual size_t size() const;
    virtual const ConfigUnit& get_sub_unit(int idx) const;
    virtual int equals(const ConfigUnit& other) const;
    virtual int add_unit(const str_t& key, const str_t& value, int objtype = CONFIG_UNIT_TYPE,
                         int except = 0, ConfigUnit** ref = NULL);
    virtual int del_unit(const str_t& key, int except = 0);
    virtual void print(int indent = 0) const;
    virtual void clear();
    // Appends one element.
    virtual int push(str_t key, ConfigUnit* unit);

private:
    ConfigArray(const ConfigArray&) = delete;
    ConfigArray& operator=(const ConfigArray&) = delete;

    std::vector<ConfigUnit*> vec;
};

}  // namespace vexcfg
