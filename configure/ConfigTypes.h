// Basic types of the configuration library: its string, its error code and
// the codes themselves.
#pragma once

#include "vask/containers/string/vask_string.h"

namespace vexcfg {

typedef vask::string str_t;
typedef int ErrCode;

// Error codes shared by every getter, edit and load operation.
enum {
    OK = 0,
    ERROR = 1,  // editing a node of the wrong kind, bad load arguments
    CONSTRAINT_ERROR = 2,
    CONFIG_ERROR = 3,  // a node that cannot be created, a failed file read
    NOSUCHKEY = 5,
    FORMATERROR = 6,
    OUTOFRANGE = 7,
    NULLVALUE = 8,
    NULLBUFFER = 9,
    GROUPTOUNIT = 10,
    DUPLICATED_KEY = 11,
    DUPLICATED_GROUP = 12
};

// Node kinds answered by selfType().
enum { CONFIG_UNIT_TYPE = 0, CONFIG_GROUP_TYPE = 1, CONFIG_ARRAY_TYPE = 2, CONFIG_ERROR_TYPE = 3 };

}  // namespace vexcfg
