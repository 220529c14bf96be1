// The JSON writer: appends the compact text of a value tree (no white space,
// dictionary entries in ascending name order) to a vask::AutoBuffer, in the
// grammar the JSON reader reads. Dispatch is one table lookup by kind mask
// per value; a reference is written as the value it refers to.
//
// What the writer guarantees for a read-modify-write: doubles are written
// with "%g" when that text reads back to the same value, else with "%.17g";
// infinities and NaN get a '+' when their text would start with a letter,
// so that the reader takes them as numbers; a backslash that starts a \uXXXX
// escape (kept as six bytes by the reader) is written unchanged.
//
// A full buffer cuts the text and sets its truncated flag; the writer does not
// look at the flag. Exceptions of the values pass through unchanged.
// A writer is used by one thread at a time; its tables are constant data.
#pragma once

#include "vask/AutoBuffer.h"
#include "vaskext/var/serializer/ITextSerializer.h"

namespace vask {
namespace var {

class JsonSerializer : public ITextSerializer {
public:
    enum input_encoding_t { ANY = 0, GBK = 1 };

    static constexpr char DEFAULT_DOUBLE_FORMATER[11] = "%g";

    typedef void (JsonSerializer::*handler_t)(const IVar& var, vask::AutoBuffer& buf);

    // Constant-initialised tables: the letter written after a backslash for
    // bytes below 0x80 (0: written as it is), and the handlers by kind mask.
    struct escape_map_t {
        char _v[128];
    };
    struct handler_map_t {
        handler_t _v[256];
    };
    static const escape_map_t _s_escape_map;
    // Indexed by the low byte of the mask.
    static const handler_map_t _s_type_map;
    // Indexed by the high byte of a number's mask.
    static const handler_map_t _s_subtype_map;

    JsonSerializer();
    ~JsonSerializer() override {}

    void serialize(const IVar& var, vask::AutoBuffer& buf) override;

    virtual void serialize_null(const IVar& var, vask::AutoBuffer& buf);
    virtual void _serialize_float(const IVar& var, vask::AutoBuffer& buf);
    virtual void _serialize_double(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_bool(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_int32(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_int64(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_double(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_string(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_callable(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_array(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_dict(const IVar& var, vask::AutoBuffer& buf);
    // The text up to its NUL, escaped, in double quotes when quote is true.
    virtual void serialize_cstring(const char* str, vask::AutoBuffer& buf, bool quote);
    virtual void serialize_any_cstring(const char* str, vask::AutoBuffer& buf);
    virtual void serialize_gbk_cstring(const char* str, vask::AutoBuffer& buf);
    virtual void serialize_raw(const IVar& var, vask::AutoBuffer& buf);
    virtual void serialize_unknown(const IVar& var, vask::AutoBuffer& buf);

    // The eight integer kinds, in their printf forms ("%hhd" .. "%llu").
    template <typename T>
    void _serialize(const IVar& var, vask::AutoBuffer& buf);

private:
    void _push_real(double value, vask::AutoBuffer& buf) const;

    [[maybe_unused]] bool _escape_chinese;  // nothing is ever escaped as \u
    char _double_formater[11];
    input_encoding_t _encoding;
};

}  // namespace var
}  // namespace vask
