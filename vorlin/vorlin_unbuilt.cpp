// Placeholders for the handlers that are not built yet. Each answers 1 with
// a message naming the command on the request's error stream, so the whole
// command vocabulary parses and runs from the start. When a family of
// handlers is built, its rows leave this file; cli_action_unbuilt tells
// which table entries still point here.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "vorlin/vorlin_ex.h"

namespace {

int cli_not_built(cli_request& request) {
    fprintf(request.io_err(), "%s %s failed, this command is not built yet\n", request.type.c_str(),
            request.action.c_str());
    return 1;
}

}  // namespace

#define VORLIN_UNBUILT_LISTING_HANDLERS(X) \
    X(cli_index_type_list_partition)       \
    X(cli_index_partition_list)            \
    X(cli_index_partition_dump)            \
    X(cli_index_partition_list_index)      \
    X(cli_index_list)                      \
    X(cli_service_list_service_instance)   \
    X(cli_list_dyndata)                    \
    X(cli_dyndata_list)

#define VORLIN_UNBUILT_REPAIR_HANDLERS(X) X(cli_service_instance_repair)

#define VORLIN_UNBUILT_PLAIN_FAMILIES(X) \
    VORLIN_UNBUILT_LISTING_HANDLERS(X)   \
    VORLIN_UNBUILT_REPAIR_HANDLERS(X)

#define VORLIN_DEFINE_PLACEHOLDER(name) \
    VORLIN_HANDLER(name) {              \
        (void)manager;                  \
        return cli_not_built(request);  \
    }
VORLIN_UNBUILT_PLAIN_FAMILIES(VORLIN_DEFINE_PLACEHOLDER)

namespace {

#define VORLIN_PLACEHOLDER_ADDRESS(name) &name,
const cli_action k_unbuilt[] = {VORLIN_UNBUILT_PLAIN_FAMILIES(VORLIN_PLACEHOLDER_ADDRESS)};

}  // namespace

bool cli_action_unbuilt(cli_action action) {
    return std::find(std::begin(k_unbuilt), std::end(k_unbuilt), action) != std::end(k_unbuilt);
}
