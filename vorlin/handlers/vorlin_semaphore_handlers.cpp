// The semaphore actions of the objects that carry named counting semaphores:
// create, destroy, resize, and list the semaphores and their holders.
// Taking and giving up places is left to the locking shell. Why an
// operation failed goes to the cluster log only.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/handlers/vorlin_lookup.h"

// Parses resource_num as a decimal int, printing the usage and answering false only when it is out
// of range: on a 64-bit long "99999999999" passes strtol but exceeds INT_MAX. No other check is
// made, so "abc" reads as 0 and "12x" as 12.
bool cli_resource_num(cli_request& request, int* number) {
    const char* text = request.resource_num.c_str();
    // strtol sets errno only on overflow, so a stale ERANGE from earlier would otherwise reject a
    // good value.
    errno = 0;
    long value = strtol(text, nullptr, 10);
    // The int bounds matter where long is wider than int; where both are 32 bits, strtol's ERANGE
    // catches the overflow.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        fprintf(request.io_err(), "invalid option \"--resource-num\": %s is out of range\n", text);
        print_usage(request);
        return false;
    }
    *number = static_cast<int>(value);
    return true;
}

namespace {

// The same in the form of the two resource-number actions.
template <class T>
T* find_for_resource_num(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                         vask::ResourcePool& rp) {
    // On a miss prints "<type> <action> failed, can not find this <type>", without the object id,
    // and returns null.
    T* object = nullptr;
    if (manager.get_object_by_id<T>(request.object_id, &object, rp) == 0) return object;
    fprintf(request.io_err(), "%s %s failed, can not find this %s\n", request.type.c_str(),
            request.action.c_str(), request.type.c_str());
    return nullptr;
}

// Always returns 1, so a handler can return its result directly.
int report_failure(cli_request& request) {
    fprintf(request.io_err(), "%s %s %s failed\n", request.type.c_str(), request.object_id.c_str(),
            request.action.c_str());
    return 1;
}

}  // namespace

template <class T>
VORLIN_HANDLER(cli_create_semaphore) {
    // An unusable number is an error in the command line: nothing is read.
    int number = 0;
    if (!cli_resource_num(request, &number)) return 1;
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    int ret = object->create_semaphore(request.key, number);
    // An existing semaphore gets its own message; any other nonzero code gets a generic one naming
    // the object id.
    if (ret == zkwrapper::ZK_RET_SEM_EXIST) {
        fprintf(request.io_err(), "create semaphore failed, semaphore %s already exist\n",
                request.key.c_str());
        return 1;
    }
    if (ret != 0) {
        fprintf(request.io_err(), "create semaphore %s failed\n", request.object_id.c_str());
        return 1;
    }
    return 0;
}

template <class T>
VORLIN_HANDLER(cli_destroy_semaphore) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    if (object->destroy_semaphore(request.key) != 0) return report_failure(request);
    return 0;
}

template <class T>
VORLIN_HANDLER(cli_get_semaphore_resource_num) {
    vask::ResourcePool rp;
    // The two resource-number actions use the lookup above instead of cli_find_or_report, so their
    // not-found message has another form.
    T* object = find_for_resource_num<T>(request, manager, rp);
    if (object == nullptr) return 1;
    int number = 0;
    // The number is printed only when the read succeeds.
    if (object->get_semaphore_resource_num(request.key, &number) != 0)
        return report_failure(request);
    fprintf(request.io_out(), "%d\n", number);
    return 0;
}

template <class T>
VORLIN_HANDLER(cli_set_semaphore_resource_num) {
    int number = 0;
    // As in create, the number is validated before the object is looked up.
    if (!cli_resource_num(request, &number)) return 1;
    vask::ResourcePool rp;
    T* object = find_for_resource_num<T>(request, manager, rp);
    if (object == nullptr) return 1;
    if (object->set_semaphore_resource_num(request.key, number) != 0)
        return report_failure(request);
    return 0;
}

template <class T>
VORLIN_HANDLER(cli_list_semaphore) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    std::vector<std::string> names;
    if (object->get_all_semaphores(&names, rp) != 0)
        return cli_report_failure(request, "refer log for detail");
    cli_print_list(request, names);
    return 0;
}

template <class T>
VORLIN_HANDLER(cli_list_semaphore_holder) {
    vask::ResourcePool rp;
    T* object = cli_find_or_report<T>(request, manager, rp);
    if (object == nullptr) return 1;
    std::vector<std::string> holders;
    if (object->get_semaphore_holders(request.key, &holders) != 0)
        return cli_report_failure(request, "refer log for detail");
    cli_print_list(request, holders);
    return 0;
}

// An explicit instantiation of one handler template for zkwrapper::T, so the definition made in
// this file exists for callers elsewhere.
#define VORLIN_INSTANTIATE(name, T) template VORLIN_HANDLER(name<zkwrapper::T>);
#define VORLIN_INSTANTIATE_SEMAPHORES(T)                  \
    VORLIN_INSTANTIATE(cli_create_semaphore, T)           \
    VORLIN_INSTANTIATE(cli_destroy_semaphore, T)          \
    VORLIN_INSTANTIATE(cli_get_semaphore_resource_num, T) \
    VORLIN_INSTANTIATE(cli_set_semaphore_resource_num, T) \
    VORLIN_INSTANTIATE(cli_list_semaphore, T)             \
    VORLIN_INSTANTIATE(cli_list_semaphore_holder, T)
// Each of these five object types gets all six semaphore handlers.
VORLIN_INSTANTIATE_SEMAPHORES(zk_cluster)
VORLIN_INSTANTIATE_SEMAPHORES(zk_idc)
VORLIN_INSTANTIATE_SEMAPHORES(zk_group)
VORLIN_INSTANTIATE_SEMAPHORES(zk_slavenode)
VORLIN_INSTANTIATE_SEMAPHORES(zk_service)
