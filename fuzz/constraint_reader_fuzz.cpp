// Feeds arbitrary bytes to the constraint-language compiler as the text of
// a constraint file, walks everything it compiled, and checks a small
// configuration against it (which runs the built-in functions and their
// repairs). Bad input may only give recorded errors and failed checks;
// anything else (a crash, a sanitizer report, a hang or a runaway
// allocation) is a finding.
#include <stdint.h>
#include <string.h>

#include "configure/Configure.h"
#include "configure/compiler/idl.h"
#include "configure/compiler/idl_scanner.h"
#include "configure/constraint/Constraint.h"
#include "configure/utils/ConfigLog.h"

namespace {

const char kConfig[] =
    "port : 8080\n"
    "host : \"a.b\"\n"
    "@list : 1\n"
    "@list : x\n"
    "[main]\n"
    "ip : 10.0.0.1\n"
    "[@servers]\n"
    "name : s1\n"
    "[@servers]\n";

size_t touch(const confIDL::meta_t& meta) {
    return meta.file.size() + meta.data.size() + static_cast<size_t>(meta.lineno);
}

size_t touch(const confIDL::var_t& var) {
    size_t sum = touch(var.name) + touch(var.type);
    for (const confIDL::cons_func_t* cf : var.cf_list) {
        sum += touch(cf->func);
        for (const confIDL::meta_t* arg : cf->arg_vec) sum += touch(*arg);
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Every finding of the checker would otherwise be written to standard
    // error.
    vexcfg::Log::_warning = vexcfg::NO_LOG;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    confIDL::idl_t* idl = confIDL::alloc_idl();
    confIDL::meta_t loc;
    loc.file = "fuzz.range";
    loc.lineno = 1;
    confIDL::compile_idl_text(reinterpret_cast<const char*>(data), size, &loc, idl);

    size_t sum = 0;
    for (const confIDL::group_t* group : idl->group_list) {
        sum += touch(group->name) + touch(group->parent_name);
        for (const confIDL::var_t* field : group->var_list) sum += touch(*field);
    }
    for (const confIDL::var_t* var : idl->var_list) sum += touch(*var);
    for (const confIDL::meta_t& error : idl->err_list) sum += touch(error);

    vexcfg::Configure conf;
    char* buffer = conf.getRebuildBuffer(sizeof(kConfig) - 1);
    if (buffer != NULL) {
        memcpy(buffer, kConfig, sizeof(kConfig) - 1);
        conf.rebuild();
        vexcfg::Constraint check;
        check.run(idl, &conf);
    }
    confIDL::free_idl(idl);
    // Keeps the walk from being optimised away.
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
