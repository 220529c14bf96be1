// Helpers shared by the node classes of the configuration tree.
#pragma once

namespace vexcfg {

// Letters, digits and the underscore after an optional @; the include
// directive's key passes too. Keys and section names share the rule.
bool isValidKeyName(const char* key);

// Empties the calling thread's error text; logs message as a warning when that fails.
void clearErrorBuffer(const char* message);

// The warnings of a failed emptying, by the kind of node whose edit failed.
extern const char kUnitBufferWarning[];
extern const char kGroupBufferWarning[];

}  // namespace vexcfg
