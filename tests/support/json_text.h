// The compact JSON text of a value, for tests that show values as text.
#pragma once

#include <string>

#include "vask/AutoBuffer.h"
#include "vask/var/IVar.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace vorlin_test {

// The buffer starts small, so that its growth is exercised on the way.
inline std::string json_text(const vask::var::IVar& value) {
    vask::AutoBuffer buf(16);
    vask::var::JsonSerializer().serialize(value, buf);
    return buf.c_str();
}

}  // namespace vorlin_test
