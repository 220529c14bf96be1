#include "vorlin/version.h"

#include <cstdio>

// The build passes the version and the build host; a build that does not
// still gets a banner.
#ifndef VORLIN_VERSION
#define VORLIN_VERSION "unknown"
#endif
#ifndef VORLIN_BUILD_HOST
#define VORLIN_BUILD_HOST "unknown"
#endif

void get_version() {
    printf("             Version: %s\n", VORLIN_VERSION);
    printf("          Built date: %s\n", __DATE__ " " __TIME__);
    printf("       Build machine: %s\n", VORLIN_BUILD_HOST);
    printf("            Language: %s\n", "unknown");
}
