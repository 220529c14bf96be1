// The metadata actions of every object type: attribute edits with dotted
// keys, the whole document, and its top-level keys. Each finds the object,
// calls one metadata operation and reports its failure in one line; why it
// failed goes to the cluster log only.
#include <map>
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/vorlin_json.h"
#include "vorlin/handlers/vorlin_lookup.h"

namespace {

// "<type> <action> failed, <reason>": the attribute edits' failure line,
// which names no object.
int report_action(cli_request& request, const char* reason) {
    // The failure line gives the type and action but no object id.
    fprintf(request.io_err(), "%s %s failed, %s\n", request.type.c_str(), request.action.c_str(),
            reason);
    return 1;
}

}  // namespace

// The lookup prints its own "can not find this" line when the object is missing. After that, one
// `add_meta_attr` call takes all the pairs in `request.key_values`.
template <class T>
VORLIN_HANDLER(cli_add_meta_attr) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    if (object->add_meta_attr(request.key_values) != 0)
        return report_action(request, "this key field may be exist already");
    return 0;
}

// This removes the keys in `request.keys` in one call, and any failure is reported without the
// object id.
template <class T>
VORLIN_HANDLER(cli_del_meta_attr) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    if (object->del_meta_attr(request.keys) != 0)
        return report_action(request, "this key field may be not exist");
    return 0;
}

// Unlike add, del and get, a failure here is reported with the object id, through
// `cli_report_failure`.
template <class T>
VORLIN_HANDLER(cli_set_meta_attr) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    if (object->set_meta_attr(request.key_values) != 0)
        return cli_report_failure(request, "this key field may be not exist");
    return 0;
}

// The values read for `request.keys` are printed as a list, and nothing is printed if the read
// fails.
template <class T>
VORLIN_HANDLER(cli_get_meta_attr) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    std::vector<std::string> values;
    if (object->get_meta_attr(request.keys, values) != 0)
        return report_action(request, "this key field may not be exist");
    cli_print_list(request, values);
    return 0;
}

// This handler does its own lookup so that a missing object is reported with the quoted id.
// `request.data` must parse as a JSON object before anything is written; if it does not, only the
// parse line is printed.
template <class T>
VORLIN_HANDLER(cli_set_meta_all) {
    vask::ResourcePool rp;
    T* object = nullptr;
    if (manager.get_object_by_id<T>(request.object_id, &object, rp) != 0)
        return cli_report_quoted_failure(request, "can not find this");
    vask::var::Dict* meta = cli_parse_json_object(request.data, rp);
    if (meta == nullptr) {
        fprintf(request.io_err(), "invalid meta data. deserialze from json failed.\n");
        return 1;
    }
    // A copy: a service instance enters its slave node into the pairs, and
    // the next selected cluster must start from the request's own.
    std::map<std::string, std::string> key_values = request.key_values;
    // The address passed here is the copy's, so what `set_meta_all` puts into the pairs never
    // reaches `request.key_values`.
    if (object->set_meta_all(*meta, &key_values) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    return 0;
}

template <class T>
VORLIN_HANDLER(cli_get_meta_all) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    vask::var::Dict* meta = nullptr;
    if (object->get_meta_all(&meta, rp) != 0)
        return cli_report_failure(request, "refer log for detail");
    // The result of printing the document is this handler's answer.
    return cli_print_document(request, *meta);
}

template <class T>
VORLIN_HANDLER(cli_get_meta_keys) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    std::vector<std::string> keys;
    if (object->get_meta_keys(keys, rp) != 0)
        return cli_report_failure(request, "refer log for detail");
    cli_print_list(request, keys);
    return 0;
}

// The lookup's failure line names the type and id twice. The search uses `request.value`.
template <class T>
VORLIN_HANDLER(cli_find_meta_keys) {
    const char* type = request.type.c_str();
    const char* id = request.object_id.c_str();
    const char* action = request.action.c_str();
    vask::ResourcePool rp;
    T* object = nullptr;
    if (manager.get_object_by_id<T>(request.object_id, &object, rp) != 0) {
        fprintf(request.io_err(), "%s %s %s failed, can not find %s %s\n", type, id, action, type,
                id);
        return 1;
    }
    std::vector<std::string> keys;
    if (object->find_meta_keys(keys, request.value, rp) != 0)
        return cli_report_failure(request, "refer log for detail");
    cli_print_list(request, keys);
    return 0;
}

// Explicit instantiations produce these templates' code in this file for the listed types. A type
// and handler pair not listed here has no definition to link against.
#define VORLIN_INSTANTIATE(name, T) template VORLIN_HANDLER(name<zkwrapper::T>);
// These are the six metadata handlers each type gets. `get_meta_keys` and `find_meta_keys` are
// instantiated only for the types named after the thirteen lines below.
#define VORLIN_INSTANTIATE_SIX(T)            \
    VORLIN_INSTANTIATE(cli_add_meta_attr, T) \
    VORLIN_INSTANTIATE(cli_del_meta_attr, T) \
    VORLIN_INSTANTIATE(cli_set_meta_attr, T) \
    VORLIN_INSTANTIATE(cli_get_meta_attr, T) \
    VORLIN_INSTANTIATE(cli_set_meta_all, T)  \
    VORLIN_INSTANTIATE(cli_get_meta_all, T)
VORLIN_INSTANTIATE_SIX(zk_cluster)
VORLIN_INSTANTIATE_SIX(zk_idc)
VORLIN_INSTANTIATE_SIX(zk_group)
VORLIN_INSTANTIATE_SIX(zk_slavenode)
VORLIN_INSTANTIATE_SIX(zk_index_type)
VORLIN_INSTANTIATE_SIX(zk_index_partition)
VORLIN_INSTANTIATE_SIX(zk_index)
VORLIN_INSTANTIATE_SIX(zk_service)
VORLIN_INSTANTIATE_SIX(zk_service_instance)
VORLIN_INSTANTIATE_SIX(zk_job)
VORLIN_INSTANTIATE_SIX(zk_task)
VORLIN_INSTANTIATE_SIX(zk_dyndata_meta)
VORLIN_INSTANTIATE_SIX(zk_dyndata)
VORLIN_INSTANTIATE(cli_get_meta_keys, zk_job)
VORLIN_INSTANTIATE(cli_get_meta_keys, zk_task)
VORLIN_INSTANTIATE(cli_get_meta_keys, zk_dyndata_meta)
VORLIN_INSTANTIATE(cli_get_meta_keys, zk_dyndata)
VORLIN_INSTANTIATE(cli_find_meta_keys, zk_job)
