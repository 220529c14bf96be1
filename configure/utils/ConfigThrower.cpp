/*
 * Each known code throws through throw_with_path. It builds a default-constructed exception of the
 * chosen class and pushes the format with the thread's qv error buffer text in place of %s. The
 * exception then leaves through the caller.
 */
#include "configure/utils/ConfigThrower.h"

#include "configure/ConfigException.h"
#include "qvlib/src/qv_error.h"

namespace vexcfg {

namespace {

template <class E>
void throw_with_path(const char* format) {
    // E must be default-constructible and offer pushf.
    E e;
    e.pushf(format, qv_geterrbuf());
    throw e;
}

}  // namespace

void ConfigThrower::throwException(const int& code) {
    switch (code) {
        case 0:
            return;
        case 5:
            throw_with_path<NoSuchKeyException>("ConfigException.NoSuchKey: %s");
            // The break statements are never reached because throw_with_path always throws.
            break;
        case 6:
            throw_with_path<FormatErrorException>("ConfigException.FormatError: %s");
            break;
        case 7:
            throw_with_path<OutOfRangeException>("ConfigException.OutOfRange: %s");
            break;
        case 8:
            throw_with_path<NullValueException>("ConfigException.NullValue: %s");
            break;
        case 9:
            throw_with_path<NullBufferException>("ConfigException.NullBuffer: %s");
            break;
        case 10:
            throw_with_path<GroupToUnitException>("ConfigException.GroupToUnit: %s");
            break;
        // This message carries no error buffer text, unlike the known codes.
        default: {
            UnknownException e;
            e.push("ConfigException.Unknown");
            throw e;
        }
    }
}

}  // namespace vexcfg
