/*
 * Implements the plain configuration node and the shared error node that stands for every missing
 * one. Navigation on a plain unit always answers the error unit after writing the missed dotted
 * path with setErrorKeyPath; deepGet cuts a path at dots and brackets and chains operator[], so a
 * miss carries the error unit through the remaining segments. The typed getters are stamped out
 * from the rows of VEXCFG_TYPED_GETTERS; every form funnels into the one-argument virtual get_X,
 * which for a plain unit is unitGet, choosing its conversion at compile time from a tag. Edits
 * that a plain unit cannot perform end in failEdit, which throws when except is set.
 */
#include "configure/ConfigUnit.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "configure/ConfigArray.h"
#include "configure/ConfigException.h"
#include "configure/ConfigGroup.h"
#include "configure/reader/Reader.h"
#include "configure/utils/ConfigHelpers.h"
#include "configure/utils/ConfigLog.h"
#include "configure/utils/ConfigThrower.h"
#include "configure/utils/Trans.h"
#include "qvlib/src/qv_error.h"

namespace vexcfg {

namespace {

// The one error unit of the process: get_err_unit creates it only while this is NULL, and
// ErrorUnitControl's destructor frees it.
ConfigError* g_err_unit = NULL;
// Constructed during static initialisation so the error unit exists before the first lookup; its
// destructor frees it at exit.
ErrorUnitControl g_err_unit_control;

// How a plain unit turns its value into each target type.
enum GetterKind { BYTE, BOUNDED, WIDE, REAL32, REAL64, TEXT, RAW };

// One tag per getter: the target type, the way of conversion, the word of
// the trace line and the method name of the failure line.
#define VEXCFG_GETTER_TAGS(X)                         \
    X(char, char, BYTE, "char")                       \
    X(uchar, unsigned char, BYTE, "uchar")            \
    X(int16, int16_t, BOUNDED, "int16")               \
    X(uint16, u_int16_t, BOUNDED, "uint16")           \
    X(int32, int, BOUNDED, "int32")                   \
    X(uint32, u_int32_t, BOUNDED, "uint32")           \
    X(int64, long long, WIDE, "int64")                \
    X(uint64, unsigned long long, WIDE, "uint64")     \
    X(float, float, REAL32, "float")                  \
    X(double, double, REAL64, "double")               \
    X(vask_string, vask::string, TEXT, "std::string") \
    X(raw_string, vask::string, RAW, "raw string")

// Each tag carries the target type, the conversion kind and the log words, so unitGet picks its
// branch with if constexpr; e.g. Tag_int16 has type int16_t, kind BOUNDED and method()
// "get_int16".
#define VEXCFG_DEFINE_TAG(name, T, how, text)                \
    struct Tag_##name {                                      \
        typedef T type;                                      \
        static const GetterKind kind = how;                  \
        static const char* word() { return text; }           \
        static const char* method() { return "get_" #name; } \
    };
// Expands to twelve Tag_ structs whose names match the twelve rows of VEXCFG_TYPED_GETTERS, which
// the getter macro relies on.
VEXCFG_GETTER_TAGS(VEXCFG_DEFINE_TAG)
#undef VEXCFG_DEFINE_TAG

// Narrowing without a range test, rounding to the nearest float: a value
// that rounds to the largest float (its usual nine-digit form is a little
// above it) is that float; only values from halfway to the next power of
// two on are infinite, as the hardware conversion gives them.
float narrow_to_float(double d) {
    const double largest = static_cast<double>(std::numeric_limits<float>::max());
    // max_exponent 128 minus digits 24 minus 1 gives 2^103, half the gap between adjacent floats
    // just below 2^128, so overflow is the midpoint between the largest float and 2^128.
    const double overflow = largest + std::ldexp(1.0, std::numeric_limits<float>::max_exponent -
                                                          std::numeric_limits<float>::digits - 1);
    // From the midpoint on, round-to-nearest yields infinity; answering it here keeps static_cast
    // away from a double outside float's range, which C++ leaves undefined.
    if (d >= overflow) return std::numeric_limits<float>::infinity();
    if (d <= -overflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// The forms with a default, with a code and with a default and a code,
// all built on the virtual form that stores into a pointer.
template <class T>
using StoreForm = ErrCode (ConfigUnit::*)(T*) const;
template <class T>
using StoreDefaultForm = ErrCode (ConfigUnit::*)(T*, const T&) const;

// Calls the getter through a member pointer, so an override in ConfigGroup or ConfigError runs;
// after any failure, def replaces whatever was stored, as long as out is not NULL.
template <class T>
ErrCode get_or_default(const ConfigUnit& unit, StoreForm<T> get, T* out, const T& def) {
    ErrCode code = (unit.*get)(out);
    if (code != OK && out != NULL) *out = def;
    return code;
}

// Starts from a value-initialised T, so a failed conversion reported through err answers T(), e.g.
// 0 or an empty string; with err NULL the code goes to ConfigThrower via popError.
template <class T>
T to_value(const ConfigUnit& unit, StoreForm<T> get, ErrCode* err) {
    T value = T();
    ErrCode code = (unit.*get)(&value);
    unit.popError(err, code);
    return value;
}

// Never calls popError, so this form raises nothing itself; the fallback comes from the
// two-argument getter.
template <class T>
T to_value_or(const ConfigUnit& unit, StoreDefaultForm<T> get, ErrCode* err, const T& def) {
    T value = T();
    ErrCode code = (unit.*get)(&value, def);
    if (err != NULL) *err = code;
    return value;
}

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// "$include" passes whole; otherwise one optional leading @, then only letters, digits and
// underscores. "@items" passes, "a.b" fails on the dot, and "" or "@" pass because the loop finds
// nothing to refuse.
bool isValidKeyName(const char* key) {
    if (strcmp(key, "$include") == 0) return true;
    const char* p = key;
    if (*p == '@') ++p;
    for (; *p != '\0'; ++p) {
        if (!is_key_char(*p)) return false;
    }
    return true;
}

// The warning text logged when emptying the error buffer fails; failEdit receives it from its
// caller.
const char kUnitBufferWarning[] = "ConfigUnit: failed to write error buffer";
const char kGroupBufferWarning[] = "Configure: failed to write error buffer";

// Emptied before a thrown edit failure so a key path left by an earlier miss is not read as the
// cause.
void clearErrorBuffer(const char* message) {
    if (qv_seterrbuf("%s", "") != 0) VEXCFG_LOG(warning, "%s", message);
}

// With except set, popError gets a NULL err and hands code to ConfigThrower; the return passes the
// code back otherwise.
int ConfigUnit::failEdit(ErrCode code, int except, const char* warning) const {
    if (except) {
        clearErrorBuffer(warning);
        popError(NULL, code);
    }
    return code;
}

// ---------------------------------------------------------------- error unit

ErrorUnitControl::ErrorUnitControl() {
    ConfigUnit::get_err_unit();
}

ErrorUnitControl::~ErrorUnitControl() {
    // The flag lets the unit be freed once even if more than one control object is destroyed.
    if (_needfree) {
        _needfree = 0;
        delete g_err_unit;
        g_err_unit = NULL;
    }
}

int ErrorUnitControl::_needfree = 1;

ConfigUnit& ConfigUnit::get_err_unit() {
    // Lazy creation also serves a lookup made during static initialisation before
    // g_err_unit_control has been constructed.
    if (g_err_unit == NULL) g_err_unit = new ConfigError();
    return *g_err_unit;
}

// ------------------------------------------------------------ construction

ConfigUnit::ConfigUnit() : _cstr_err(0), _at_file(NULL), _at_line(0), _father(NULL) {}

// _at_file starts as the text "NULL" here but as a null pointer in the default constructor; info()
// prints "NULL" in both cases. The key is checked first, and the thrown exception is what
// create_unit turns into NULL.
ConfigUnit::ConfigUnit(const str_t& key, const str_t& value, const Reader* reader,
                       ConfigGroup* father)
    : _key(key), _cstr_err(0), _at_file("NULL"), _at_line(0), _father(father) {
    if (!isValidKeyName(key.c_str())) {
        VEXCFG_LOG(warning, "Unsupport _key format [%s]", key.c_str());
        VASK_THROW(ConfigException);
    }
    if (reader != NULL) {
        _at_file = reader->fileName();
        _at_line = reader->lineNum();
    }
    init_unit(key, value);
}

ConfigUnit::~ConfigUnit() {}

// _value keeps the text as written and _cstr its unescaped form. Only a value opening with a
// double quote goes through Trans::str2str; a failure is stored in _cstr_err and surfaces only
// when to_cstr is called, so building a unit never fails on a bad quoted value.
int ConfigUnit::init_unit(const str_t& /*key*/, const str_t& value) {
    _value = value;
    _cstr = value;
    _cstr_err = 0;
    if (value.size() > 0 && value.c_str()[0] == '"') {
        _cstr_err = Trans::str2str(value, _cstr);
        if (_cstr_err != 0) {
            VEXCFG_LOG(warning, "Config : Error format : _key[%s] _value[%s]", _key.c_str(),
                       _value.c_str());
        }
    }
    return 0;
}

// -------------------------------------------------------------- navigation

const ConfigUnit& ConfigUnit::operator[](const char* name) const {
    // The error unit inherits this method but its selfType is CONFIG_ERROR_TYPE, so a chain of
    // misses keeps the path of the first one. For unit "port", ["x"] records "port.x" behind the
    // ancestors' names.
    if (selfType() == CONFIG_UNIT_TYPE) {
        str_t path(_key);
        path.append(".");
        path.append(name);
        setErrorKeyPath(path);
        VEXCFG_LOG(trace, "Configure: visit ConfigUnit[char *] : %s[%s]\n", _key.c_str(), name);
    }
    return get_err_unit();
}

const ConfigUnit& ConfigUnit::operator[](const str_t& name) const {
    if (selfType() == CONFIG_UNIT_TYPE) {
        str_t path(_key);
        path.append(".");
        path.append(name);
        setErrorKeyPath(path);
        VEXCFG_LOG(trace, "Configure: visit ConfigUnit[str_t] : %s[%s]", _key.c_str(),
                   name.c_str());
    }
    return get_err_unit();
}

const ConfigUnit& ConfigUnit::operator[](int idx) const {
    if (selfType() == CONFIG_UNIT_TYPE) {
        str_t path(_key);
        // For key "port" and idx 3 the path is "port[3]".
        path.appendf("[%d]", idx);
        setErrorKeyPath(path);
        VEXCFG_LOG(trace, "Configure: visit ConfigUnit[int] : %s[%d]", _key.c_str(), idx);
    }
    return get_err_unit();
}

ConfigUnit& ConfigUnit::operator[](const char* name) {
    // The const form does the work; the cast lets the error unit be handed out as mutable, and its
    // copy_unit and set_value refuse changes.
    return const_cast<ConfigUnit&>(static_cast<const ConfigUnit&>(*this)[name]);
}

ConfigUnit& ConfigUnit::operator[](const str_t& name) {
    return const_cast<ConfigUnit&>(static_cast<const ConfigUnit&>(*this)[name]);
}

ConfigUnit& ConfigUnit::operator[](int idx) {
    return const_cast<ConfigUnit&>(static_cast<const ConfigUnit&>(*this)[idx]);
}

// "a.b[2].c" runs as the segments "a", "b[2]" and "c"; an empty path or two adjacent dots give an
// empty segment, which goes to operator[] as a name.
const ConfigUnit& ConfigUnit::deepGet(const str_t path) const {
    // Segment by segment rather than by recursion, so a long path cannot
    // exhaust the stack.
    const ConfigUnit* node = this;
    const char* p = path.c_str();
    size_t n = path.size();
    size_t start = 0;
    for (;;) {
        // Searches only the bytes after start, so each pass finds the next dot.
        const char* dot = static_cast<const char*>(memchr(p + start, '.', n - start));
        if (dot == NULL) return node->deepGetSegment(path.substr(start, n - start));
        size_t end = static_cast<size_t>(dot - p);
        node = &node->deepGetSegment(path.substr(start, end - start));
        start = end + 1;
    }
}

// Keeps the last '[' and the last ']'. "b[2]" gives open 1 and close 3, so name "b" and index "2";
// "b[]" fails close > open+1 and is looked up whole as a name.
const ConfigUnit& ConfigUnit::deepGetSegment(const str_t segment) const {
    const char* p = segment.c_str();
    size_t n = segment.size();
    size_t open = n;
    size_t close = n;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '[') open = i;
        if (p[i] == ']') close = i;
    }
    if (open == n || close == n || close <= open + 1) return (*this)[segment];
    str_t name = segment.substr(0, open);
    str_t index = segment.substr(open + 1, close - open - 1);
    // A bracket that is not an integer reads as a key: "b[x]" is child x of b.
    if (!Trans::isInteger(index)) return (*this)[name][index];
    const ConfigUnit& container = (*this)[name];
    errno = 0;
    long long idx = strtoll(index.c_str(), NULL, 10);
    if (errno == ERANGE || idx < INT_MIN || idx > INT_MAX) {
        // Cut to an int it would name some other element: no node has it.
        if (container.selfType() != CONFIG_ERROR_TYPE) {
            str_t miss(name);
            miss.appendf("[%s]", index.c_str());
            container.setErrorKeyPath(miss);
        }
        return get_err_unit();
    }
    return container[static_cast<int>(idx)];
}

// A plain unit has no children, so ordinal access always answers the error unit and leaves the
// error path alone.
const ConfigUnit& ConfigUnit::get_sub_unit(int /*idx*/) const {
    return get_err_unit();
}

int ConfigUnit::selfType() const {
    return CONFIG_UNIT_TYPE;
}

// One value for a plain unit, against 0 for the error unit.
size_t ConfigUnit::size() const {
    return 1;
}

const str_t& ConfigUnit::get_key_name() const {
    return _key;
}

void ConfigUnit::setLine(int line) {
    _at_line = line;
}

// ------------------------------------------------------------------ errors

const char* ConfigUnit::seeError(const ErrCode& code) const {
    // Maps each code by number; 12 (DUPLICATED_GROUP) and any code not listed answer "Unknown
    // error".
    switch (code) {
        case 0:
            return "OK";
        case 1:
            return "Something error";
        case 2:
            return "Constraint error";
        case 3:
            return "config error";
        case 5:
            return "No such _key";
        case 6:
            return "Format error";
        case 7:
            return "Out of range";
        case 8:
            return "Value is null";
        case 9:
            return "Given buffer is null";
        case 10:
            return "use group as key";
        case 11:
            return "duplicated key";
        default:
            return "Unknown error";
    }
}

void ConfigUnit::popError(ErrCode* err, ErrCode code) const {
    if (err != NULL) {
        *err = code;
        return;
    }
    ConfigThrower::throwException(code);
}

// Reads back the text last written by setErrorKeyPath or emptied by clearErrorBuffer.
const char* ConfigUnit::getErrKeyPath() const {
    return qv_geterrbuf();
}

void ConfigUnit::setErrorKeyPath(str_t path) const {
    // Prefixes each ancestor's name until a group named GLOBAL, which is left out with everything
    // above it: unit "port" in "server" under GLOBAL gives "server.port".
    for (const ConfigGroup* group = _father; group != NULL; group = group->getFather()) {
        if (strcmp(group->getName(), "GLOBAL") == 0) break;
        str_t longer(group->getName());
        longer.append(".");
        longer.append(path);
        path = longer;
    }
    if (qv_seterrbuf("%s", path.c_str()) != 0) {
        VEXCFG_LOG(warning, "Configure: failed to write Error key path to error buffer");
    }
}

// ----------------------------------------------------------- typed getters

template <class Tag>
ErrCode ConfigUnit::unitGet(typename Tag::type* out) const {
    typedef typename Tag::type T;
    VEXCFG_LOG(trace, "Config : Get %s from _key [%s]", Tag::word(), _key.c_str());
    // A NULL out answers NULLBUFFER before any conversion.
    if (out == NULL) {
        setErrorKeyPath(_key);
        VEXCFG_LOG(trace, "Configure: visit ConfigUnit.%s() failed : NULLBUFFER", Tag::method());
        return NULLBUFFER;
    }
    ErrCode code = OK;
    // The value is unescaped first and only its first character kept: "abc" gives 'a'; an empty
    // result is NULLVALUE.
    if constexpr (Tag::kind == BYTE) {
        str_t text;
        code = Trans::str2str(_value, text);
        if (code == OK && text.size() == 0) {
            setErrorKeyPath(_key);
            VEXCFG_LOG(trace, "Configure: visit ConfigUnit.%s() failed: NULLVALUE", Tag::method());
            return NULLVALUE;
        }
        if (code == OK) *out = static_cast<T>(text.c_str()[0]);
    } else if constexpr (Tag::kind == BOUNDED) {
        // Parses into 64 bits, then checks T's range: "70000" parses for int16 but exceeds 32767,
        // so OUTOFRANGE is answered and out is untouched. A parse failure keeps Trans's code.
        bool in_range = false;
        if constexpr (std::is_signed<T>::value) {
            long long v = 0;
            code = Trans::str2int64(_value, &v);
            in_range = v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
            if (code == OK && in_range) *out = static_cast<T>(v);
        } else {
            unsigned long long v = 0;
            code = Trans::str2uint64(_value, &v);
            in_range = v <= std::numeric_limits<T>::max();
            if (code == OK && in_range) *out = static_cast<T>(v);
        }
        if (code == OK && !in_range) {
            VEXCFG_LOG(warning, "Config : Get [%s] : out of range.", _key.c_str());
            setErrorKeyPath(_key);
            return OUTOFRANGE;
        }
    } else if constexpr (Tag::kind == WIDE) {
        // No range test beyond the 64-bit parse itself.
        if constexpr (std::is_signed<T>::value) {
            long long v = 0;
            code = Trans::str2int64(_value, &v);
            if (code == OK) *out = v;
        } else {
            unsigned long long v = 0;
            code = Trans::str2uint64(_value, &v);
            if (code == OK) *out = v;
        }
    } else if constexpr (Tag::kind == REAL32) {
        // Parsed as double and narrowed by narrow_to_float, so a value past float's range becomes
        // infinity.
        double v = 0;
        code = Trans::str2double(_value, &v);
        *out = narrow_to_float(v);
    } else if constexpr (Tag::kind == REAL64) {
        code = Trans::str2double(_value, out);
    } else if constexpr (Tag::kind == TEXT) {
        // TEXT unescapes a quoted value; RAW below copies _value as written and never fails.
        code = Trans::str2str(_value, *out);
    } else {
        *out = _value;
    }
    // Records the key path for every failure of Trans; the early returns above record their own.
    if (code != OK) {
        setErrorKeyPath(_key);
        VEXCFG_LOG(trace, "Configure: visit ConfigUnit.%s() failed", Tag::method());
    }
    return code;
}

// The default and to_ forms reach get_##name through a member pointer, so a group's to_int32 ends
// in ConfigGroup::get_int32 and GROUPTOUNIT.
#define VEXCFG_DEFINE_UNIT_GETTERS(name, T)                                 \
    ErrCode ConfigUnit::get_##name(T* out) const {                          \
        return unitGet<Tag_##name>(out);                                    \
    }                                                                       \
    ErrCode ConfigUnit::get_##name(T* out, const T& def) const {            \
        return get_or_default<T>(*this, &ConfigUnit::get_##name, out, def); \
    }                                                                       \
    T ConfigUnit::to_##name(ErrCode* err) const {                           \
        return to_value<T>(*this, &ConfigUnit::get_##name, err);            \
    }                                                                       \
    T ConfigUnit::to_##name(ErrCode* err, const T& def) const {             \
        return to_value_or<T>(*this, &ConfigUnit::get_##name, err, def);    \
    }
VEXCFG_TYPED_GETTERS(VEXCFG_DEFINE_UNIT_GETTERS)
#undef VEXCFG_DEFINE_UNIT_GETTERS

ErrCode ConfigUnit::get_cstr(char* buf, size_t len) const {
    VEXCFG_LOG(trace, "Config : Get c style string from _key [%s]", _key.c_str());
    if (buf == NULL) {
        setErrorKeyPath(_key);
        VEXCFG_LOG(trace, "Configure: visit ConfigUnit.get_cstr() failed : NULLBUFFER");
        return NULLBUFFER;
    }
    str_t value;
    ErrCode code = get_vask_string(&value);
    if (code != OK) return code;
    // Cut silently to the buffer, as snprintf does.
    if (len > 0) snprintf(buf, len, "%s", value.c_str());
    return OK;
}

ErrCode ConfigUnit::get_cstr(char* buf, size_t len, const char* def) const {
    ErrCode code = get_cstr(buf, len);
    // The default is written only where a buffer with room exists; a NULL def writes an empty
    // string.
    if (code != OK && buf != NULL && len > 0) snprintf(buf, len, "%s", def != NULL ? def : "");
    return code;
}

// Answers the _cstr built by init_unit without converting again; _cstr_err goes to popError, so
// err NULL hands it to ConfigThrower.
const char* ConfigUnit::to_cstr(ErrCode* err) const {
    VEXCFG_LOG(trace, "Config : Get c style string from _key [%s]", _key.c_str());
    if (_cstr_err != OK) {
        setErrorKeyPath(_key);
        VEXCFG_LOG(trace, "Configure: visit ConfigUnit.to_cstr() failed");
    }
    popError(err, _cstr_err);
    return _cstr.c_str();
}

// Success is judged by get_vask_string, yet the text answered is the cached _cstr; def on failure.
const char* ConfigUnit::to_cstr(ErrCode* err, const char* def) const {
    str_t value;
    ErrCode code = get_vask_string(&value);
    if (err != NULL) *err = code;
    return code == OK ? _cstr.c_str() : def;
}

// ------------------------------------------------------------------ editing

ConfigUnit* ConfigUnit::create_unit(const str_t& key, const str_t& value, int objtype,
                                    ConfigGroup* father) {
    // A vask::Exception thrown by a constructor becomes NULL.
    try {
        switch (objtype) {
            case CONFIG_UNIT_TYPE:
                return new ConfigUnit(key, value, NULL, father);
            case CONFIG_GROUP_TYPE:
                return new ConfigGroup(key.c_str(), father);
            case CONFIG_ARRAY_TYPE:
                return new ConfigArray(key.c_str(), father);
            // Any other objtype, CONFIG_ERROR_TYPE included, gives NULL.
            default:
                return NULL;
        }
    } catch (vask::Exception&) {
        // The constructor logged the refused name.
        return NULL;
    }
}

int ConfigUnit::add_unit(const str_t& /*key*/, const str_t& /*value*/, int /*objtype*/, int except,
                         ConfigUnit** /*ref*/) {
    // A plain unit holds no children, so adding answers ERROR or throws it.
    return failEdit(ERROR, except, kUnitBufferWarning);
}

int ConfigUnit::append_unit(const ConfigUnit& unit, int except) {
    // check 1 asks the container to test the appended unit; a plain unit fails either way.
    return _append_unit(unit, 1, except);
}

int ConfigUnit::_append_unit(const ConfigUnit& /*unit*/, int /*check*/, int except) {
    return failEdit(ERROR, except, kUnitBufferWarning);
}

int ConfigUnit::copy_unit(const ConfigUnit& unit, int except) {
    // Kinds must match: copying a group into a plain unit fails. Copying a=1 into b=2 leaves key b
    // with value 1.
    if (unit.selfType() == selfType()) {
        // Only the value is taken over; this unit keeps its own key.
        str_t value(unit._value);
        init_unit(unit._key, value);
        return OK;
    }
    return failEdit(ERROR, except, kUnitBufferWarning);
}

int ConfigUnit::del_unit(const str_t& /*key*/, int except) {
    // A plain unit has no child to delete.
    return failEdit(NOSUCHKEY, except, kUnitBufferWarning);
}

int ConfigUnit::set_value(const str_t& value, int /*except*/) {
    // Always OK; a bad quoted value shows up only later through to_cstr.
    init_unit(_key, value);
    return OK;
}

ConfigUnit& ConfigUnit::operator=(ConfigUnit& unit) {
    // except 1, so a failed copy throws instead of being silently dropped.
    copy_unit(unit, 1);
    return *this;
}

void ConfigUnit::clear() {}

ConfigUnit* ConfigUnit::relativeSection(ConfigUnit* /*globalSec*/, str_t /*path*/, int* /*depth*/) {
    return NULL;
}

// --------------------------------------------------------- compare and print

int ConfigUnit::equals(const ConfigUnit& other) const {
    try {
        // Both texts are converted with err NULL, so any failing side throws and lands in the
        // catch.
        return to_vask_string(NULL) == other.to_vask_string(NULL) ? 0 : -1;
    } catch (vask::Exception&) {
        // A missing node, a section or a bad quoted value never equals a value.
        return -1;
    }
}

void ConfigUnit::pindent(int indent) const {
    for (int i = 0; i < indent; ++i) printf("    ");
}

void ConfigUnit::print(int indent) const {
    pindent(indent);
    printf("=[%s], _value=[%s]\n", _key.c_str(), _value.c_str());
}

str_t ConfigUnit::info() const {
    str_t text;
    // Prints "NULL" when no file name was recorded.
    text.appendf("[File:%s Line:%d Key:%s Value:%s]", _at_file != NULL ? _at_file : "NULL",
                 _at_line, _key.c_str(), _value.c_str());
    return text;
}

// --------------------------------------------------------- the error unit

ConfigUnit& ConfigError::operator=(ConfigUnit& unit) {
    // The call reaches the virtual copy_unit, i.e. ConfigError::copy_unit, so assigning to a
    // missing node throws NOSUCHKEY.
    return ConfigUnit::operator=(unit);
}

// Answers NOSUCHKEY without touching out or the error path, so the first miss's path stays and the
// default forms store def.
#define VEXCFG_DEFINE_ERROR_GET(name, T)                \
    ErrCode ConfigError::get_##name(T* /*out*/) const { \
        return NOSUCHKEY;                               \
    }
VEXCFG_TYPED_GETTERS(VEXCFG_DEFINE_ERROR_GET)
#undef VEXCFG_DEFINE_ERROR_GET

ErrCode ConfigError::get_cstr(char* /*buf*/, size_t /*len*/) const {
    return NOSUCHKEY;
}

const char* ConfigError::to_cstr(ErrCode* err) const {
    // NULL comes back only when err is given; with err NULL the code goes to ConfigThrower.
    popError(err, NOSUCHKEY);
    return NULL;
}

int ConfigError::selfType() const {
    return CONFIG_ERROR_TYPE;
}

size_t ConfigError::size() const {
    // Loops up to size() over a missing node run zero times.
    return 0;
}

int ConfigError::equals(const ConfigUnit& other) const {
    // Two misses compare equal; a miss never equals a real node.
    return other.selfType() == CONFIG_ERROR_TYPE ? 0 : -1;
}

int ConfigError::copy_unit(const ConfigUnit& /*unit*/, int except) {
    // Throws NOSUCHKEY when except is set; otherwise the code returned is ERROR, not NOSUCHKEY.
    if (except) popError(NULL, NOSUCHKEY);
    return ERROR;
}

int ConfigError::set_value(const str_t& /*value*/, int except) {
    return failEdit(NOSUCHKEY, except, kUnitBufferWarning);
}

str_t ConfigError::info() const {
    return str_t("[Error: No such key.]");
}

}  // namespace vexcfg
