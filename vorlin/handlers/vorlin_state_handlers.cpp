// The state documents beside an object's metadata: a service's default
// planned state and an instance's planned and current states. Six generic
// actions (whole document read and write, attribute get, set, add and
// delete) are bound per document to the member operation that edits it.
#include <map>
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/vorlin_json.h"
#include "vorlin/handlers/vorlin_lookup.h"

namespace {

using zkwrapper::zk_service;
using zkwrapper::zk_service_instance;

// Used both for the keys asked for and for the values answered.
typedef std::vector<std::string> key_list;
// Attribute name to value, in the form request.key_values holds them.
typedef std::map<std::string, std::string> key_value_map;

// M is given rp along with the out-pointer; the lookup, the call and the printing all share that
// one pool, which ends only after printing.
template <class C, int (C::*M)(vask::var::Dict**, vask::ResourcePool&)>
int cli_state_get_all(cli_request& request, zkwrapper::zk_search_cluster_manager& manager) {
    vask::ResourcePool rp;
    C* object = cli_find_or_report<C>(request, manager, rp);
    if (object == nullptr) return 1;
    vask::var::Dict* document = nullptr;
    if ((object->*M)(&document, rp) != 0) {
        // On failure only type and action are printed, not the object id.
        fprintf(request.io_err(), "%s %s failed\n", request.type.c_str(), request.action.c_str());
        return 1;
    }
    // The print result is the handler's result, so a failed print fails the action.
    return cli_print_document(request, *document);
}

template <class C, int (C::*M)(const vask::var::Dict&)>
int cli_state_set_all(cli_request& request, zkwrapper::zk_search_cluster_manager& manager) {
    vask::ResourcePool rp;
    // Looked up first: a missing object is reported whatever the data.
    C* object = cli_find_or_report<C>(request, manager, rp);
    if (object == nullptr) return 1;
    // A null parse answer fails the action before M is called, so nothing is written.
    vask::var::Dict* document = cli_parse_json_object(request.data, rp);
    if (document == nullptr) {
        fprintf(request.io_err(), "invalid meta data. deserialze from json failed.\n");
        return 1;
    }
    // The parsed document is passed whole; whether it replaces or merges is up to M.
    if ((object->*M)(*document) != 0) {
        fprintf(request.io_err(), "%s %s failed\n", request.type.c_str(), request.action.c_str());
        return 1;
    }
    return 0;
}

// M answers values for request.keys, which are printed with cli_print_token; nothing is printed on
// failure.
template <class C, int (C::*M)(const key_list&, key_list&)>
int cli_state_get_attr(cli_request& request, zkwrapper::zk_search_cluster_manager& manager) {
    vask::ResourcePool rp;
    C* object = cli_find_or_report<C>(request, manager, rp);
    if (object == nullptr) return 1;
    key_list values;
    // The hint is given for any failure of M; the cause itself is not checked.
    if ((object->*M)(request.keys, values) != 0)
        return cli_report_failure(request, "this key field may be not exist");
    cli_print_token(request, values);
    return 0;
}

// Set and add take the same member signature. The two forms differ only in the failure hint, and
// what happens to a key that exists or not is up to the bound member.
template <class C, int (C::*M)(const key_value_map&)>
int cli_state_set_attr(cli_request& request, zkwrapper::zk_search_cluster_manager& manager) {
    vask::ResourcePool rp;
    C* object = cli_find_or_report<C>(request, manager, rp);
    if (object == nullptr) return 1;
    if ((object->*M)(request.key_values) != 0)
        return cli_report_failure(request, "refer log for detail");
    return 0;
}

template <class C, int (C::*M)(const key_value_map&)>
int cli_state_add_attr(cli_request& request, zkwrapper::zk_search_cluster_manager& manager) {
    vask::ResourcePool rp;
    C* object = cli_find_or_report<C>(request, manager, rp);
    if (object == nullptr) return 1;
    if ((object->*M)(request.key_values) != 0)
        return cli_report_failure(request, "this key field may be exist already");
    return 0;
}

// Every key of request.keys goes to M in one call.
template <class C, int (C::*M)(const key_list&)>
int cli_state_del_attr(cli_request& request, zkwrapper::zk_search_cluster_manager& manager) {
    vask::ResourcePool rp;
    C* object = cli_find_or_report<C>(request, manager, rp);
    if (object == nullptr) return 1;
    if ((object->*M)(request.keys) != 0)
        return cli_report_failure(request, "this key may not be exist");
    return 0;
}

}  // namespace

// Defines the handler `name` as form instantiated with C and &C::member; the member's signature
// must match the form's template parameter or the binding does not compile.
#define VORLIN_BIND_STATE(name, form, C, member)      \
    VORLIN_HANDLER(name) {                            \
        return form<C, &C::member>(request, manager); \
    }

// The service binds to its default planned state, the instance to its planned and current states:
// three documents times six actions, eighteen handlers.
VORLIN_BIND_STATE(cli_service_get_planned_state_all, cli_state_get_all, zk_service,
                  get_default_planned_state_all)
VORLIN_BIND_STATE(cli_service_set_planned_state_all, cli_state_set_all, zk_service,
                  set_default_planned_state_all)
VORLIN_BIND_STATE(cli_service_get_planned_state_attr, cli_state_get_attr, zk_service,
                  get_default_planned_state_attr)
VORLIN_BIND_STATE(cli_service_set_planned_state_attr, cli_state_set_attr, zk_service,
                  set_default_planned_state_attr)
VORLIN_BIND_STATE(cli_service_add_planned_state_attr, cli_state_add_attr, zk_service,
                  add_default_planned_state_attr)
VORLIN_BIND_STATE(cli_service_del_planned_state_attr, cli_state_del_attr, zk_service,
                  del_default_planned_state_attr)

VORLIN_BIND_STATE(cli_sinstance_get_planned_state_all, cli_state_get_all, zk_service_instance,
                  get_planned_state_all)
VORLIN_BIND_STATE(cli_sinstance_set_planned_state_all, cli_state_set_all, zk_service_instance,
                  set_planned_state_all)
VORLIN_BIND_STATE(cli_sinstance_get_planned_state_attr, cli_state_get_attr, zk_service_instance,
                  get_planned_state_attr)
VORLIN_BIND_STATE(cli_sinstance_set_planned_state_attr, cli_state_set_attr, zk_service_instance,
                  set_planned_state_attr)
VORLIN_BIND_STATE(cli_sinstance_add_planned_state_attr, cli_state_add_attr, zk_service_instance,
                  add_planned_state_attr)
VORLIN_BIND_STATE(cli_sinstance_del_planned_state_attr, cli_state_del_attr, zk_service_instance,
                  del_planned_state_attr)

VORLIN_BIND_STATE(cli_sinstance_get_current_state_all, cli_state_get_all, zk_service_instance,
                  get_current_state_all)
VORLIN_BIND_STATE(cli_sinstance_set_current_state_all, cli_state_set_all, zk_service_instance,
                  set_current_state_all)
VORLIN_BIND_STATE(cli_sinstance_get_current_state_attr, cli_state_get_attr, zk_service_instance,
                  get_current_state_attr)
VORLIN_BIND_STATE(cli_sinstance_set_current_state_attr, cli_state_set_attr, zk_service_instance,
                  set_current_state_attr)
VORLIN_BIND_STATE(cli_sinstance_add_current_state_attr, cli_state_add_attr, zk_service_instance,
                  add_current_state_attr)
VORLIN_BIND_STATE(cli_sinstance_del_current_state_attr, cli_state_del_attr, zk_service_instance,
                  del_current_state_attr)
