// list, add and del of the object types whose actions are plain node
// operations of the object model. Every call keeps its objects and values
// in a pool of its own.
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/vorlin_json.h"
#include "vorlin/handlers/vorlin_lookup.h"

// This prints every object of type T. The failure line names only the type.
template <class T>
VORLIN_HANDLER(cli_list) {
    vask::ResourcePool rp;
    std::vector<T*> objects;
    if (manager.get_all_objects<T>(&objects, rp) != 0) {
        fprintf(request.io_err(), "%s list failed\n", request.type.c_str());
        return 1;
    }
    cli_print_list(request, objects);
    return 0;
}

// The steps run in a fixed order: parse the document, make the object, add its node, then write
// the whole document. The first step that fails ends the call with a line of its own.
template <class T>
VORLIN_HANDLER(cli_add) {
    vask::ResourcePool rp;
    // The document is checked before anything is made, so a bad one never
    // leaves a node behind.
    vask::var::Dict* meta = cli_parse_json_object(request.data, rp);
    if (meta == nullptr) {
        fprintf(request.io_err(), "invalid meta data. deserialze from json failed.\n");
        return 1;
    }
    T* object = nullptr;
    if (manager.new_object<T>(request.object_id, &object, rp) != 0)
        return cli_report_failure(request, "mallo fail, refer log for detail");
    // If adding the node fails, the object made in `rp` is never written.
    if (manager.add_object(object) != 0)
        return cli_report_failure(request, "it may be exist already");
    // Null is passed where `cli_set_meta_all` passes a copy of the request's pairs, so no pairs go
    // with the document.
    if (object->set_meta_all(*meta, nullptr) != 0) {
        fprintf(request.io_err(), "%s add failed.\n", request.type.c_str());
        return 1;
    }
    return 0;
}

// The lookup reports a missing object. A failed `delete_object` prints a line naming only the
// type.
template <class T>
VORLIN_HANDLER(cli_del) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    if (manager.delete_object(object) != 0) {
        fprintf(request.io_err(), "%s del failed, probally has child\n", request.type.c_str());
        return 1;
    }
    return 0;
}

#define VORLIN_INSTANTIATE(name, T) template VORLIN_HANDLER(name<zkwrapper::T>);
// Each pair listed is a handler this file provides for that type. For example,
// `zk_service_instance` gets only `cli_del` here, and `zk_slavenode` gets `cli_add` and `cli_del`
// but no `cli_list`.
VORLIN_INSTANTIATE(cli_list, zk_idc)
VORLIN_INSTANTIATE(cli_add, zk_idc)
VORLIN_INSTANTIATE(cli_del, zk_idc)
VORLIN_INSTANTIATE(cli_list, zk_group)
VORLIN_INSTANTIATE(cli_add, zk_group)
VORLIN_INSTANTIATE(cli_del, zk_group)
VORLIN_INSTANTIATE(cli_add, zk_slavenode)
VORLIN_INSTANTIATE(cli_del, zk_slavenode)
VORLIN_INSTANTIATE(cli_list, zk_index_type)
VORLIN_INSTANTIATE(cli_add, zk_index_type)
VORLIN_INSTANTIATE(cli_del, zk_index_type)
VORLIN_INSTANTIATE(cli_add, zk_index_partition)
VORLIN_INSTANTIATE(cli_del, zk_index_partition)
VORLIN_INSTANTIATE(cli_add, zk_index)
VORLIN_INSTANTIATE(cli_del, zk_index)
VORLIN_INSTANTIATE(cli_list, zk_service)
VORLIN_INSTANTIATE(cli_add, zk_service)
VORLIN_INSTANTIATE(cli_del, zk_service)
VORLIN_INSTANTIATE(cli_del, zk_service_instance)
VORLIN_INSTANTIATE(cli_list, zk_job)
VORLIN_INSTANTIATE(cli_add, zk_job)
VORLIN_INSTANTIATE(cli_del, zk_job)
VORLIN_INSTANTIATE(cli_list, zk_task)
VORLIN_INSTANTIATE(cli_add, zk_task)
VORLIN_INSTANTIATE(cli_del, zk_task)
VORLIN_INSTANTIATE(cli_list, zk_dyndata_meta)
VORLIN_INSTANTIATE(cli_add, zk_dyndata_meta)
VORLIN_INSTANTIATE(cli_del, zk_dyndata_meta)
VORLIN_INSTANTIATE(cli_del, zk_dyndata)
