// Tables of the plain configuration reader for the tests, freed when they go
// out of scope.
#pragma once

#include "qvlib/src/qv_conf.h"

namespace qvconf_test {

using table_ptr = qv_conf_table;

// An empty table with room for n items (the reader's minimum when smaller).
inline table_ptr new_table(int n = 0) {
    return table_ptr(qv_initconf(n));
}

}  // namespace qvconf_test
