// Exceptions of the configuration library. All are vask::Exception
// subclasses, so callers may catch vask::Exception& or narrow to a
// configuration failure; a missing key and a section read as a value share
// NoSuchKeyException. Like every vask exception, a copy takes the texts
// over from its source; `msg` is copied.
#pragma once

#include "vask/exception/vask_exception.h"
#include "vask/containers/string/vask_string.h"

namespace vexcfg {

typedef vask::string str_t;

class ConfigException : public vask::BasicException<ConfigException, vask::Exception> {
public:
    ConfigException() {}
    ConfigException(const ConfigException& other)
        : vask::BasicException<ConfigException, vask::Exception>(other), msg(other.msg) {}
    ~ConfigException() override {}

    str_t msg;
};

class NoSuchKeyException : public vask::BasicException<NoSuchKeyException, ConfigException> {};

class GroupToUnitException : public vask::BasicException<GroupToUnitException, NoSuchKeyException> {
};

class FormatErrorException : public vask::BasicException<FormatErrorException, ConfigException> {};

class OutOfRangeException : public vask::BasicException<OutOfRangeException, ConfigException> {};

class NullValueException : public vask::BasicException<NullValueException, ConfigException> {};

class NullBufferException : public vask::BasicException<NullBufferException, ConfigException> {};

class UnknownException : public vask::BasicException<UnknownException, ConfigException> {};

}  // namespace vexcfg
