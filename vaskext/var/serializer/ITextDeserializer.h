// A reader that turns one text into a value tree.
#pragma once

#include "vask/var/IVar.h"

namespace vask {
namespace var {

class ITextDeserializer {
public:
    virtual ~ITextDeserializer() {}
    virtual IVar& deserialize(const char* text) = 0;
};

}  // namespace var
}  // namespace vask
