// Range-checked conversions between number types, from C text to numbers
// and from numbers to vask::string. A value with no representation in the
// target type throws (never wraps or saturates). Stateless and reentrant.
#pragma once

#include "vask/check_cast/check_cast_base.h"
#include "vask/check_cast/check_cast_cstring.h"
#include "vask/check_cast/check_cast_generated.h"
#include "vask/check_cast/check_cast_vask_string.h"
