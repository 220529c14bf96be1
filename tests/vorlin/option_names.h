// Every option name the request keeps a text field for: the tests walk them
// to compare whole parsed requests.
#pragma once

namespace vorlin_test {

inline const char* const k_request_option_names[] = {
    "cluster-id",
    "idc-id",
    "group-id",
    "slavenode-id",
    "index-type-id",
    "index-partition-id",
    "index-id",
    "service-id",
    "service-instance-id",
    "data",
    "resource-num",
    "command-id",
    "job-id",
    "task-id",
    "dyndata-id",
    "dyndata-meta-id",
    "pretty",
    "cache",
    "password",
    "data-name",
    "timestamp",
    "index-type",
    "partition-no",
    "hdfs-path",
    "local-path",
    "pre-work",
    "reload-cmd",
    "action",
    "build-name",
    "urllist-md5sum",
    "index-version",
    "index-size",
    "url-num",
    "planned-state-attr",
    "total-partition",
};

}  // namespace vorlin_test
