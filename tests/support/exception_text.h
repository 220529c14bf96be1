// Runs a callable and tells what it threw as "<class>: <message>", or ""
// when it returned normally, so a table of cases can state the exact
// expected failure in one column.
#pragma once

#include <string>

#include "vask/exception/vask_exception.h"

template <typename F>
std::string thrown_text(F&& f) {
    try {
        f();
    } catch (vask::Exception& e) {
        return std::string(e.name()) + ": " + e.what();
    }
    return "";
}
