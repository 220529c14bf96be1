// A node of a configuration tree. Plain units hold one key and its value;
// groups, arrays and the shared error unit derive from this class. Lookups
// never fail by exception or NULL: a miss answers the error unit, whose
// getters all answer NOSUCHKEY, and leaves the dotted path of the first miss
// in the calling thread's error text. A tree is built by one thread and may
// then be read by several; its nodes are owned by their group or array.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "configure/ConfigTypes.h"

namespace vask {
class ResourcePool;
namespace var {
class IVar;
}
}  // namespace vask

namespace vexcfg {

class ConfigGroup;
class Reader;

// The typed getters, one row per target type: name part, C++ type. The
// C string getters have their own signatures and are declared by hand.
#define VEXCFG_TYPED_GETTERS(X)   \
    X(char, char)                 \
    X(uchar, unsigned char)       \
    X(int16, int16_t)             \
    X(uint16, u_int16_t)          \
    X(int32, int)                 \
    X(uint32, u_int32_t)          \
    X(int64, long long)           \
    X(uint64, unsigned long long) \
    X(float, float)               \
    X(double, double)             \
    X(vask_string, vask::string)  \
    X(raw_string, vask::string)

// The four forms of one getter: to_X throws (NULL err) or stores the code,
// to_X with a default never throws, get_X stores into out and answers the
// code, get_X with a default stores def on failure.
#define VEXCFG_DECLARE_GETTER_FORMS(name, T)               \
    virtual T to_##name(ErrCode* err = NULL) const;        \
    virtual T to_##name(ErrCode* err, const T& def) const; \
    virtual ErrCode get_##name(T* out) const;              \
    virtual ErrCode get_##name(T* out, const T& def) const;

class ConfigUnit {
public:
    ConfigUnit();
    // Checks the key's characters (throws ConfigException after a warning),
    // unescapes a quoted value and records the reader's file and line.
    ConfigUnit(const str_t& key, const str_t& value, const Reader* reader = NULL,
               ConfigGroup* father = NULL);
    virtual ~ConfigUnit();

    // Navigation: a miss answers the error unit.
    virtual const ConfigUnit& operator[](const char* name) const;
    virtual const ConfigUnit& operator[](const str_t& name) const;
    virtual const ConfigUnit& operator[](int idx) const;
    virtual ConfigUnit& operator[](const char* name);
    virtual ConfigUnit& operator[](const str_t& name);
    virtual ConfigUnit& operator[](int idx);

    // copy_unit(unit, 1): throws on failure.
    virtual ConfigUnit& operator=(ConfigUnit& unit);

    virtual const char* seeError(const ErrCode& code) const;

    VEXCFG_TYPED_GETTERS(VEXCFG_DECLARE_GETTER_FORMS)
    virtual const char* to_cstr(ErrCode* err = NULL) const;
    virtual const char* to_cstr(ErrCode* err, const char* def) const;
    virtual ErrCode get_cstr(char* buf, size_t len) const;
    virtual ErrCode get_cstr(char* buf, size_t len, const char* def) const;

    // The subtree as dynamic values created in pool: strings, dictionaries
    // and arrays. A NULL pool answers NULLBUFFER and the null value.
    virtual vask::var::IVar& to_IVar(vask::ResourcePool* pool, ErrCode* err = NULL) const;

    virtual int selfType() const;
    virtual size_t size() const;
    // a.b[2].c: child c of element 2 of array b of section a.
    virtual const ConfigUnit& deepGet(const str_t path) const;
    // Ordinal access without touching the error path.
    virtual const ConfigUnit& get_sub_unit(int idx) const;
    // 0 when every value of this node equals the matching one in other, -1
    // otherwise; nodes that only other has are not looked at.
    virtual int equals(const ConfigUnit& other) const;

    // Editing; a non-zero except throws the code's exception instead of
    // answering it.
    virtual int add_unit(const str_t& key, const str_t& value, int objtype = CONFIG_UNIT_TYPE,
                         int except = 0, ConfigUnit** ref = NULL);
    virtual int append_unit(const ConfigUnit& unit, int except = 0);
    virtual int copy_unit(const ConfigUnit& unit, int except = 0);
    virtual int del_unit(const str_t& key, int except = 0);
    virtual int set_value(const str_t& value, int except = 0);

    virtual void print(int indent = 0) const;
    virtual str_t info() const;
    // Section cursor step of the reader; a plain unit holds no section.
    virtual ConfigUnit* relativeSection(ConfigUnit* globalSec, str_t path, int* depth);
    virtual void setLine(int line);
    virtual const str_t& get_key_name() const;
    // Stores code into *err, or throws the code's exception when err is NULL.
    virtual void popError(ErrCode* err, ErrCode code) const;
    virtual void clear();
    virtual int _append_unit(const ConfigUnit& unit, int check, int except);

    // The key path of the latest failed access in this thread.
    const char* getErrKeyPath() const;
    // Stores path, prefixed by the names of this node's ancestors below the
    // root, as the thread's error key path.
    void setErrorKeyPath(str_t path) const;
    // to_IVar without a pool to build in: traces the `kind`'s failure, records
    // `path` and the error, and answers the null value.
    vask::var::IVar& to_IVar_without_pool(const char* kind, const str_t& path, ErrCode* err) const;
    const ConfigUnit& deepGetSegment(const str_t segment) const;
    // A new node of the given kind, or NULL for another kind or a bad name.
    ConfigUnit* create_unit(const str_t& key, const str_t& value, int objtype, ConfigGroup* father);
    int init_unit(const str_t& key, const str_t& value);
    void pindent(int indent) const;

    static ConfigUnit& get_err_unit();

    const char* getFile() const { return _at_file; }
    int getLine() const { return _at_line; }
    ConfigGroup* getFatherGroup() const { return _father; }
    // The value as written.
    const str_t& rawValue() const { return _value; }

protected:
    // The end of a failed edit: with except set, the error text is emptied
    // (warning logged when that fails) and code thrown; code otherwise.
    int failEdit(ErrCode code, int except, const char* warning) const;

    // Writes the plain unit's conversion into out; shared by the getters.
    template <class Tag>
    ErrCode unitGet(typename Tag::type* out) const;

    str_t _key;
    str_t _value;
    str_t _cstr;
    int _cstr_err;
    str_t _vstring;
    const char* _at_file;
    int _at_line;
    ConfigGroup* _father;

private:
    ConfigUnit(const ConfigUnit&) = delete;
};

// Every missing node of every tree: belongs to no tree and never changes.
class ConfigError : public ConfigUnit {
public:
    ConfigError() {}
    virtual ~ConfigError() {}

    virtual ConfigUnit& operator=(ConfigUnit& unit);

#define VEXCFG_DECLARE_ERROR_GET(name, T) \
    using ConfigUnit::get_##name;         \
    virtual ErrCode get_##name(T* out) const;
    VEXCFG_TYPED_GETTERS(VEXCFG_DECLARE_ERROR_GET)
#undef VEXCFG_DECLARE_ERROR_GET
    using ConfigUnit::get_cstr;
    using ConfigUnit::to_cstr;
    virtual const char* to_cstr(ErrCode* err = NULL) const;
    virtual ErrCode get_cstr(char* buf, size_t len) const;

    virtual vask::var::IVar& to_IVar(vask::ResourcePool* pool, ErrCode* err = NULL) const;
    virtual int selfType() const;
    virtual size_t size() const;
    virtual int equals(const ConfigUnit& other) const;
    virtual int copy_unit(const ConfigUnit& unit, int except = 0);
    virtual int set_value(const str_t& value, int except = 0);
    virtual str_t info() const;
};

// Creates the error unit during static initialisation and frees it at exit.
class ErrorUnitControl {
public:
    ErrorUnitControl();
    ~ErrorUnitControl();
    static int _needfree;
};

}  // namespace vexcfg
