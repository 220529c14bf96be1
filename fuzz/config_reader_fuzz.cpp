// Feeds arbitrary bytes to the configuration reader as the text of a file,
// then reads every node of the tree with the typed getters, converts it to
// dynamic values and loads those back through the text writer. Bad input
// may only give bad lines and error codes; anything else (a crash, a
// sanitizer report, a hang or a runaway allocation) is a finding.
#include <stdint.h>
#include <string.h>

#include "configure/Configure.h"
#include "configure/utils/ConfigLog.h"
#include "vask/ResourcePool.h"
#include "vask/var/IVar.h"

namespace {

// Recursion of this harness only; deeper sections are still read.
const int kMaxDepth = 64;

void walk(const vexcfg::ConfigUnit& root, const vexcfg::ConfigUnit& node, int depth) {
    if (node.selfType() == vexcfg::CONFIG_UNIT_TYPE) {
        long long i = 0;
        unsigned long long u = 0;
        double d = 0;
        float f = 0;
        char c = 0;
        u_int16_t s = 0;
        vask::string text;
        char buf[16];
        int err = 0;
        node.get_int64(&i);
        node.get_uint64(&u);
        node.get_uint16(&s);
        node.get_double(&d);
        node.get_float(&f);
        node.get_char(&c);
        node.get_vask_string(&text);
        node.get_cstr(buf, sizeof buf);
        node.to_cstr(&err);
        root.deepGet(node.to_raw_string());
        return;
    }
    if (depth >= kMaxDepth) return;
    for (size_t i = 0; i < node.size(); ++i)
        walk(root, node.get_sub_unit(static_cast<int>(i)), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Every bad line would otherwise be written to standard error.
    vexcfg::Log::_warning = vexcfg::NO_LOG;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexcfg::Configure conf;
    char* buffer = conf.getRebuildBuffer(size);
    if (buffer == NULL) return 0;
    memcpy(buffer, data, size);
    conf.rebuild();
    walk(conf, conf, 0);

    size_t dumped = 0;
    conf.dump(&dumped);

    vask::ResourcePool pool;
    int err = 0;
    vask::var::IVar& values = conf.to_IVar(&pool, &err);
    vexcfg::Configure again;
    again.loadIVar(values);
    walk(again, again, 0);
    conf.equals(again);
    return 0;
}
