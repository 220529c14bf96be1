// The number reader shared by the JSON reader and anyone who parses a
// number out of a longer text.
#pragma once

#include "vask/ResourcePool.h"
#include "vask/var/IVar.h"

namespace vask {
namespace var {

// Reads the number that starts at text and creates its value in rp:
// Number<long long> for integers that fit, Number<unsigned long long> for
// larger non-negative ones, else Number<double> as strtod reads it (which
// also takes a leading '+', inf and nan). Integers stop at the first byte
// that is not a digit. Stores the position after the number in *end unless
// end is NULL. Throws vask::ParseErrorException when nothing is a number.
IVar& smart_deserialize_number(vask::ResourcePool& rp, const char* text, const char** end);

}  // namespace var
}  // namespace vask
