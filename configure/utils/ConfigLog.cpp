/*
 * Default levels: fatal and warning are written, the rest stay muted.
 */
#include "configure/utils/ConfigLog.h"

namespace vexcfg {

int Log::_fatal = 1;
int Log::_warning = 2;
int Log::_notice = NO_LOG;
int Log::_trace = NO_LOG;
int Log::_debug = NO_LOG;

}  // namespace vexcfg
