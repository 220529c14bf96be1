// test-labels: services
// The listings of objects found through their parent, against the real
// server: index partitions and versions, dynamic-data items and service
// instances, the walks over every parent, the partition dump, and the
// request's id fields, which every handler hands back as it found them.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"
#include "vask/ResourcePool.h"
#include "vorlin/vorlin_ex.h"

namespace {

using vorlin_test::kFail;
using vorlin_test::memory_stream;
using vorlin_test::outcome;

class ListingHandlers : public vorlin_test::HandlerFixture {
protected:
    void add(const std::string& type, const std::string& option) {
        outcome added = run({type, "add", option, "--data={}"});
        ASSERT_EQ(0, added.code) << type << " " << option << ": " << added.err;
    }
};

TEST_F(ListingHandlers, ServiceInstancesOfOneService) {
    add("service", "--service-id=bs_1");
    add("service", "--service-id=web");
    add("slavenode", "--slavenode-id=n1");
    std::string a = add_instance("bs_1", "n1");
    std::string b = add_instance("bs_1", "n1");
    std::string c = add_instance("web", "n1");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    ASSERT_EQ(ZOK, admin_->create_with_digest_acl(root_ + "/service/locked", "other:x"));
    struct Case {
        std::string service;
        int code;
        std::set<std::string> ids;
        std::string err;
    } cases[] = {
        {"bs_1", 0, {a, b}, ""},
        {"web", 0, {c}, ""},
        {"nope", 1, {}, "service list service-instance failed, service \"nope\" not found\n"},
        {"locked", 1, {}, "service \"locked\" list instance error, refer log for detail\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.service);
        memory_stream out, err;
        cli_request request;
        request.set_io(out.file(), err.file());
        vask::ResourcePool rp;
        std::vector<zkwrapper::zk_service_instance*> instances;
        EXPECT_EQ(k.code,
                  service_list_service_instance(request, *manager_, k.service, instances, rp));
        std::set<std::string> ids;
        for (auto* instance : instances) ids.insert(instance->get_id());
        EXPECT_EQ(k.ids, ids);
        EXPECT_EQ(k.err, err.text());
        EXPECT_EQ("", out.text());
    }
}

}  // namespace
