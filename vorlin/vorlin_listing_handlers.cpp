// Listings of the objects that are found through their parent: index
// partitions under their type, index versions under their partition,
// dynamic-data items under their definition and service instances under
// their service.
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"

int service_list_service_instance(cli_request& request,
                                  zkwrapper::zk_search_cluster_manager& manager,
                                  const std::string& service_id,
                                  std::vector<zkwrapper::zk_service_instance*>& instances,
                                  vask::ResourcePool& rp) {
    zkwrapper::zk_service* service = nullptr;
    if (manager.get_object_by_id<zkwrapper::zk_service>(service_id, &service, rp) != 0) {
        fprintf(request.io_err(),
                "service list service-instance failed, service \"%s\" not found\n",
                service_id.c_str());
        return 1;
    }
    if (service->get_all_service_instances(&instances, rp) != 0) {
        fprintf(request.io_err(), "service \"%s\" list instance error, refer log for detail\n",
                service_id.c_str());
        return 1;
    }
    return 0;
}
