// The command vocabulary of the command-line tool and of the daemon's
// workers: the command table g_meta (object types, their actions, the
// handler and the options of each action), the parsed request cli_request,
// option parsing and the help and usage texts. The table is constant and
// read by every thread at once; a request belongs to the one thread that
// parses and runs it, and nothing else is shared.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zkwrapper {
class zk_search_cluster_manager;
}
namespace vask {
namespace var {
class IVar;
}
}  // namespace vask

class cli_request;
class vorlin_conf;

// A command handler: runs the request against one cluster and answers 0 for
// success, anything else for failure. Results go to the request's output
// stream and diagnostics to its error stream, never to the process streams,
// so that the daemon can send both back.
typedef int (*cli_action)(cli_request& request, zkwrapper::zk_search_cluster_manager& manager);

// One option of an action; a list ends with an entry whose name is null.
struct cli_zk_option {
    const char* name;         // long name without dashes
    const char* description;  // value placeholder of the usage text, "" when none
    bool required;
    bool has_arg;  // takes a value (--name=value or --name value); else a flag
    // False in the table, which is never written: a parse keeps its own marks
    // because the daemon's workers parse at the same time.
    bool specified;
};

// One action; a list ends with an entry whose name is null.
struct cli_zk_action {
    const char* action;
    cli_action action_impl;
    const cli_zk_option* options;  // in usage order
};

struct cli_zk_type {
    const char* type;
    const cli_zk_action* actions;  // in table order
};

enum { CLI_ZK_TYPE_NUM = 15 };

// Exactly the 15 object types; there is no terminator slot.
extern const cli_zk_type g_meta[CLI_ZK_TYPE_NUM];
// The options every action accepts (only --cluster-id); never in usage texts.
extern const cli_zk_option global_options[];

// One parsed command. It holds pointers to its own fields, so it cannot be
// copied; build it where it is used.
class cli_request {
public:
    cli_request();
    cli_request(const cli_request&) = delete;
    cli_request& operator=(const cli_request&) = delete;

    // The field that receives the option `name`, or null for a name without
    // one ("key" and "value" have none: they are kept apart).
    std::string* option_to_var(std::string name);

    FILE* io_out() const { return m_io_out; }
    FILE* io_err() const { return m_io_err; }
    void set_io(FILE* out, FILE* err) {
        m_io_out = out;
        m_io_err = err;
    }

    std::string type;  // object name as typed
    int type_index;    // its slot in g_meta, -1 until found
    std::string action;
    int action_index;  // its slot in the object's actions, -1 until found

    // Option values: "OK" for a flag that was given, empty when not given.
    std::string cluster_id;
    std::string idc_id;
    std::string group_id;
    std::string slavenode_id;
    std::string index_type_id;
    std::string index_partition_id;
    std::string index_id;
    std::string service_id;
    std::string service_instance_id;
    std::string data;
    std::string resource_num;
    std::string command_id;
    std::string job_id;
    std::string task_id;
    std::string dyndata_id;
    std::string dyndata_meta_id;
    std::string pretty;
    std::string cache;
    std::string password;
    std::string data_name;
    std::string timestamp;
    std::string index_type;
    std::string partition_no;
    std::string hdfs_path;
    std::string local_path;
    std::string pre_work;
    std::string reload_cmd;
    std::string action_id;  // option --action
    std::string build_name;
    std::string urllist_md5sum;
    std::string index_version;
    std::string index_size;
    std::string url_num;
    std::string planned_state_attr;
    std::string total_partition;

    std::vector<std::string> keys;                  // every --key, in command-line order
    std::map<std::string, std::string> key_values;  // each --value under the --key before it
    std::string key;                                // the last --key
    std::string value;                              // the last --value
    // The value of the last option whose name begins with the object name.
    std::string object_id;

private:
    std::map<std::string, std::string*> option2var;
    FILE* m_io_out;
    FILE* m_io_err;
};

// The two-line help, on the request's error stream.
void print_help(cli_request& request);
// The usage line of the request's object and action, on its error stream;
// nothing when either index is not a valid slot.
void print_usage(cli_request& request);

// Fills `request` from argv (program, object, action, options in any order):
// 0 when it is complete, 1 after a message on the request's error stream.
// The scanner's own diagnostics go to the process's standard error. The
// pointers of argv are reordered, the words are not touched. Safe to run in
// several threads at once, each with its own request and argv.
int cli_parse_options(int argc, char** argv, cli_request& request);
// Stores one option under its full table name (`value` null for a flag):
// 0, or -1 when the name is neither a field name nor "key" nor "value".
int cli_process_option(cli_request& request, const char* name, const char* value);

// Cluster id to connected manager, in the ids' byte order. The map and its
// managers belong to the caller of create_managers until free_managers; a
// map is used by one thread only (a daemon worker keeps its own).
typedef std::map<std::string, zkwrapper::zk_search_cluster_manager*> zk_search_cluster_managers;

// Connects one manager per configured cluster (cluster mode) or the one
// "default" manager: the map, or null after the first failed connection,
// with every manager made so far closed. A cluster id configured twice keeps
// its first manager; the later one is closed with a warning in the log.
zk_search_cluster_managers* create_managers(vorlin_conf& conf, bool auto_reconnect);
// Closes every manager and deletes the map; null is ignored.
void free_managers(zk_search_cluster_managers* managers);
// Runs the request's handler on the cluster it names, or on every cluster in
// id order for "all", stopping at the first failure: 0 when all succeeded,
// else 1 after the reason on the request's error stream.
int cli_invoke(cli_request& request, zk_search_cluster_managers& managers);
// Logs the whole command line, each word followed by one space. The value
// of any option that abbreviates --password is logged as "***".
void log_vorlin_command(int argc, char** argv);

// Output helpers. Every handler prints through these to the request's
// output stream.
// Each value on a line of its own.
void cli_print_list(cli_request& request, const std::vector<std::string>& values);
// The values on one line, separated by one space; nothing for no values.
void cli_print_token(cli_request& request, const std::vector<std::string>& values);
// Four spaces `layer` times, then the formatted text (cut at 1 MiB).
void skip_and_print(int layer, FILE* out, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The indented form of a document: every key and scalar quoted as its text,
// written whole, with only a quote, a backslash (but for the one of a stored
// \uXXXX escape, passed through as the compact form does) and bytes below
// 0x20 escaped as JSON escapes them, containers opened right after their
// key. The first form
// starts at nesting depth `layer` and ends without a newline; the second is
// the whole document at depth 0 followed by a newline.
void print_json(cli_request& request, const vask::var::IVar& value, int layer);
void print_json(cli_request& request, const vask::var::IVar& value);
// A document read by a get-all action: the indented form under --pretty,
// else one compact JSON line. 0, or 1 after "get-meta-all failed, invalid
// json data" on the error stream when the writer cannot write it.
int cli_print_document(cli_request& request, const vask::var::IVar& document);

// The confirmation password of "cluster destroy". Set once at start-up,
// before any command runs, and only read afterwards.
void cli_set_destroy_password(const std::string& password);
const std::string& cli_destroy_password();
