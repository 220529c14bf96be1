// The request's own object, looked up the way most actions do it, and the
// lines most of them report a failure with.
#pragma once

#include <cstdio>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin.h"

// "<type> <id> <action> failed, <reason>" on the request's error stream;
// answers 1, the handlers' failure.
inline int cli_report_failure(cli_request& request, const char* reason) {
    fprintf(request.io_err(), "%s %s %s failed, %s\n", request.type.c_str(),
            request.object_id.c_str(), request.action.c_str(), reason);
    return 1;
}

// The same with the id in double quotes, the form of the add and document
// actions: "<type> "<id>" <action> failed, <reason>".
inline int cli_report_quoted_failure(cli_request& request, const char* reason) {
    fprintf(request.io_err(), "%s \"%s\" %s failed, %s\n", request.type.c_str(),
            request.object_id.c_str(), request.action.c_str(), reason);
    return 1;
}

// The object of type T named by the request's object id, made in `rp`; null
// after the "can not find this" line on the request's error stream.
template <class T>
T* cli_find_or_report(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                      vask::ResourcePool& rp) {
    T* object = nullptr;
    if (manager.get_object_by_id<T>(request.object_id, &object, rp) == 0) return object;
    cli_report_failure(request, "can not find this");
    return nullptr;
}
