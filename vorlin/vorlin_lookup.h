// The request's own object, looked up the way most actions do it.
#pragma once

#include <cstdio>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin.h"

// The object of type T named by the request's object id, made in `rp`; null
// after the "can not find this" line on the request's error stream.
template <class T>
T* cli_find_or_report(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                      vask::ResourcePool& rp) {
    T* object = nullptr;
    if (manager.get_object_by_id<T>(request.object_id, &object, rp) == 0) return object;
    fprintf(request.io_err(), "%s %s %s failed, can not find this\n", request.type.c_str(),
            request.object_id.c_str(), request.action.c_str());
    return nullptr;
}
