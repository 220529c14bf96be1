// A writer that appends the text of a value tree to a buffer.
#pragma once

#include "vask/AutoBuffer.h"
#include "vask/var/IVar.h"

namespace vask {
namespace var {

class ITextSerializer {
public:
    virtual ~ITextSerializer() {}
    virtual void serialize(const IVar& var, vask::AutoBuffer& buf) = 0;
};

}  // namespace var
}  // namespace vask
