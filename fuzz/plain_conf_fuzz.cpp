// Feeds arbitrary bytes to the plain configuration reader as a file, reads
// every item back through each getter, uses the items as a grant list and
// as a command line, and matches addresses against the text itself. Bad
// input may only give logged bad lines and refusal codes; a crash, a
// sanitizer report or a hang is a finding.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qvlib/src/qv_conf.h"
#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_net.h"

namespace {

std::string g_path;
Qv_confdata* g_table = nullptr;

void read_every_item(const Qv_confdata* table) {
    for (int i = 0; i < table->num; ++i) {
        const char* name = table->item[i].name;
        char text[64];
        int n;
        unsigned int u;
        long long ll;
        unsigned long long ull;
        float f;
        qv_getconfnstr(table, name, text, sizeof(text));
        qv_getconfint(table, name, &n);
        qv_getconfuint(table, name, &u);
        qv_getconfint64(table, name, &ll);
        qv_getconfuint64(table, name, &ull);
        qv_getconffloat(table, name, &f);
        is_ip_allowed(table->item[i].value, table->item[i].name);
    }
}

void parse_as_command_line(const Qv_confdata* table) {
    std::vector<char*> argv{const_cast<char*>("prog")};
    for (int i = 0; i < table->num && argv.size() < 64; ++i) {
        argv.push_back(const_cast<char*>(table->item[i].name));
        argv.push_back(const_cast<char*>(table->item[i].value));
    }
    Qv_argu_stru* args = argument_init();
    if (args == nullptr) return;
    read_argument(args, static_cast<int>(argv.size()), argv.data());
    char buf[32];
    for (int i = 0; i < table->num; ++i) {
        int size = sizeof(buf);
        get_one_complex_option(args, table->item[i].name, buf, &size);
        size = sizeof(buf);
        get_one_option(args, table->item[i].name[0], buf, &size);
        size = sizeof(buf);
        get_base_argument(args, i, buf, &size);
    }
    argument_destroy(args);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Every bad line would otherwise be written to standard error.
    qv_set_log_level(0);
    char name[] = "/tmp/plain_conf_fuzz.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) abort();
    close(fd);
    g_path = name;
    atexit([] { unlink(g_path.c_str()); });
    g_table = qv_initconf(0);
    if (g_table == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = fopen(g_path.c_str(), "w");
    if (fp == nullptr) return 0;
    fwrite(data, 1, size, fp);
    fclose(fp);
    g_table->num = 0;
    qv_readconf_no_dir(g_path.c_str(), g_table);
    read_every_item(g_table);
    qv_read_ipaccess_grant(g_table);
    parse_as_command_line(g_table);

    std::string text(reinterpret_cast<const char*>(data), size);
    size_t split = text.find('\n');
    if (split != std::string::npos) {
        std::string ip = text.substr(0, split);
        std::string pattern = text.substr(split + 1);
        is_ip_allowed(ip.c_str(), pattern.c_str());
    }
    return 0;
}
