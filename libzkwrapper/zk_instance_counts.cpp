// How many instances of a service run in one IDC, and how many of them must
// stay up there: a per-IDC percentage of the instances in use, either one
// value or a table by hour of the day (UTC).
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_service.h"
#include "vask/var/Dict.h"
#include "vask/var/Null.h"

namespace zkwrapper {

namespace {

const char kRatioKey[] = "lowest_ratio_of_up_service_instances";
const time_t kSecondsPerDay = 86400;
const time_t kSecondsPerHour = 3600;

// The instances of `instance`'s service and the IDC they are counted in;
// false when either is unknown. The instances live in `rp`.
bool instances_of_idc(zk_service_instance& instance, vask::ResourcePool& rp, std::string* idc,
                      std::vector<zk_service_instance*>* instances, bool log_failures) {
    *idc = instance.get_idc_id();
    if (idc->empty()) {
        if (log_failures) zk_log(1, "can not find idc id of %s", instance.get_id().c_str());
        return false;
    }
    vask::ResourcePool scratch;
    zk_service* service = nullptr;
    if (instance.get_service(&service, scratch) != ZK_RET_OK) {
        if (log_failures) zk_log(1, "can not find service of %s", instance.get_id().c_str());
        return false;
    }
    if (service->get_all_service_instances(instances, rp) != ZK_RET_OK) {
        if (log_failures) zk_log(1, "can not get instances of %s", instance.get_id().c_str());
        return false;
    }
    return true;
}

// How many instances of `instance`'s service `counts` (handed each one and
// the IDC counted in, in listing order); -1 when either is unknown.
template <class Counts>
int count_instances(zk_service_instance& instance, bool log_failures, Counts counts) {
    vask::ResourcePool rp;
    std::string idc;
    std::vector<zk_service_instance*> instances;
    if (!instances_of_idc(instance, rp, &idc, &instances, log_failures)) return -1;
    int count = 0;
    for (zk_service_instance* other : instances) {
        if (counts(*other, idc)) ++count;
    }
    return count;
}

// A ratio as written: a string's own text, anything else as its value text.
int ratio_of(const vask::var::IVar& value) {
    if (value.is_string()) return atoi(value.c_str());
    return atoi(value.to_string().c_str());
}

// The ratio of the first hour key after `hour`; past the last key the table
// wraps round midnight to its first. -1 for an empty table.
int ratio_for_hour(const vask::var::Dict& table, int hour) {
    std::map<int, int> by_hour;
    for (auto it = table.dict_begin(); it != table.dict_end(); ++it)
        by_hour[atoi(it->key().c_str())] = ratio_of(it->value());
    int ratio = -1;
    int best = INT_MAX;
    for (const auto& entry : by_hour) {
        if (ratio == -1) ratio = entry.second;
        if (entry.first > hour && entry.first < best) {
            best = entry.first;
            ratio = entry.second;
        }
    }
    return ratio;
}

}  // namespace

int zk_service_instance::get_count_of_all_service_instances() {
    return count_instances(*this, false, [](zk_service_instance& other, const std::string& idc) {
        return other.get_idc_id() == idc;
    });
}

int zk_service_instance::get_count_of_using_service_instances() {
    return count_instances(*this, true, [](zk_service_instance& other, const std::string& idc) {
        if (other.get_idc_id() != idc) return false;
        std::string state;
        return other.get_state(&state) == ZK_RET_OK &&
               (state == "RUNNING" || state == "TO_BE_DELETED");
    });
}

int zk_service_instance::get_current_count_of_up_service_instances() {
    return count_instances(*this, false, [](zk_service_instance& other, const std::string& idc) {
        std::string other_idc = other.get_idc_id();
        std::string state;
        if (other.get_state(&state) != ZK_RET_OK) {
            zk_log(16, "%s get state failed", other.get_id().c_str());
            state.clear();
        }
        std::string updown;
        if (state != "NEW" && other.get_updown_state(&updown) != ZK_RET_OK)
            zk_log(16, "%s get updown state failed", other.get_id().c_str());
        return other_idc == idc && updown == "up";
    });
}

int zk_service_instance::get_lowest_count_of_up_service_instances() {
    std::string idc = get_idc_id();
    if (idc.empty()) return -1;
    vask::ResourcePool rp;
    zk_service* service = nullptr;
    if (get_service(&service, rp) != ZK_RET_OK) return -1;
    vask::var::Dict* meta = nullptr;
    if (service->get_meta_all(&meta, rp) != ZK_RET_OK) return -1;

    const vask::var::IVar& ratios = meta->get(vask::string(kRatioKey));
    if (ratios.is_null()) {
        zk_log(1, "Cannot find meta key=%s", kRatioKey);
        return -1;
    }
    // A setting that is not keyed by IDC names no ratio for this one.
    const vask::var::IVar& setting =
        ratios.is_dict() ? ratios.get(vask::string(idc.c_str())) : vask::var::Null::null;
    if (setting.is_null()) {
        zk_log(1, "Cannot find %s key=%s", kRatioKey, idc.c_str());
        return -1;
    }
    int ratio;
    if (setting.is_dict()) {
        time_t seconds = clock_() % kSecondsPerDay;
        if (seconds < 0) seconds += kSecondsPerDay;
        ratio = ratio_for_hour(static_cast<const vask::var::Dict&>(setting),
                               static_cast<int>(seconds / kSecondsPerHour));
    } else {
        ratio = ratio_of(setting);
    }

    int count = get_count_of_using_service_instances();
    if (count < 0) {
        zk_log(1, "Cannot get count of all service instance");
        return -1;
    }
    // A large ratio times many instances passes the int range; the answer
    // itself is kept within it.
    int64_t lowest = (static_cast<int64_t>(count) * ratio + 99) / 100;
    if (lowest > INT_MAX) return INT_MAX;
    if (lowest < INT_MIN) return INT_MIN;
    return static_cast<int>(lowest);
}

}  // namespace zkwrapper
