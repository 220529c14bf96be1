// Turns an error code into the matching configuration exception, whose
// message carries the calling thread's error key path.
#pragma once

namespace vexcfg {

class ConfigThrower {
public:
    // Code 0 returns; 5 to 10 throw their own class; anything else throws
    // UnknownException.
    static void throwException(const int& code);
};

}  // namespace vexcfg
