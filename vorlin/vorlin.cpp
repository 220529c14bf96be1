/*
 * Turns a command line into a cli_request and prints the help and usage texts. cli_parse_options
 * matches the object and action words against g_meta, builds a long-option list for that action
 * followed by the global options, runs a reentrant scanner over argv, and stores each value
 * through cli_process_option. It then checks the action's required options. Parse state lives only
 * in locals and the request, so parses running at the same time share only the constant tables.
 */
#include "vorlin/vorlin.h"

#include <cstring>

#include "vorlin/vorlin_getopt.h"

// The streams are the process's until set_io replaces them; cluster_id starts filled, so a command
// without --cluster-id still names a cluster.
cli_request::cli_request()
    : type_index(-1), action_index(-1), cluster_id("beijing"), m_io_out(stdout), m_io_err(stderr) {
    option2var = {
        {"cluster-id", &cluster_id},
        {"idc-id", &idc_id},
        {"group-id", &group_id},
        {"slavenode-id", &slavenode_id},
        {"index-type-id", &index_type_id},
        {"index-partition-id", &index_partition_id},
        {"index-id", &index_id},
        {"service-id", &service_id},
        {"service-instance-id", &service_instance_id},
        {"data", &data},
        {"resource-num", &resource_num},
        {"command-id", &command_id},
        {"job-id", &job_id},
        {"task-id", &task_id},
        {"dyndata-id", &dyndata_id},
        {"dyndata-meta-id", &dyndata_meta_id},
        {"pretty", &pretty},
        {"cache", &cache},
        {"password", &password},
        {"data-name", &data_name},
        {"timestamp", &timestamp},
        {"index-type", &index_type},
        {"partition-no", &partition_no},
        {"hdfs-path", &hdfs_path},
        {"local-path", &local_path},
        {"pre-work", &pre_work},
        {"reload-cmd", &reload_cmd},
        {"action", &action_id},
        {"build-name", &build_name},
        {"urllist-md5sum", &urllist_md5sum},
        {"index-version", &index_version},
        {"index-size", &index_size},
        {"url-num", &url_num},
        {"planned-state-attr", &planned_state_attr},
        {"total-partition", &total_partition},
    };
}

// A name that is not in the map gives null, which cli_process_option then checks against "key" and
// "value".
std::string* cli_request::option_to_var(std::string name) {
    std::map<std::string, std::string*>::iterator found = option2var.find(name);
    return found == option2var.end() ? nullptr : found->second;
}

void print_help(cli_request& request) {
    fprintf(request.io_err(), "Usage: vorlin.bin <OBJECT> <ACTIONS> [options]\n\n");
    fprintf(request.io_err(), "Attention: use vorlin instead of vorlin.bin\n");
}

namespace {

// The usage line is built in a buffer of this size and cut there.
const size_t k_usage_buffer_size = 1024000;

const cli_zk_action* find_action(int type_index, int action_index) {
    if (type_index < 0 || type_index >= CLI_ZK_TYPE_NUM || action_index < 0) return nullptr;
    const cli_zk_action* actions = g_meta[type_index].actions;
    // Walks the terminated list instead of indexing it directly, so an action_index past its end
    // gives null rather than a read beyond the list.
    for (int i = 0; actions[i].action != nullptr; ++i)
        if (i == action_index) return &actions[i];
    return nullptr;
}

// The word the scanner just rejected: the current one while it stopped
// inside a cluster of short options, else the one it stepped over.
const char* rejected_word(int argc, char** argv, const vorlin_getopt::_getopt_data& state) {
    int index = state.optind;
    // With no short-option characters pending, optind has already moved past the rejected word.
    // For example, with optind 4 it steps back to argv[3], so "--bogus" is reported as "bogus".
    if (state.__nextchar == nullptr || *state.__nextchar == '\0') --index;
    // Out of range gives the empty word, and the message shows just "--".
    if (index < 1 || index >= argc) return "";
    const char* word = argv[index];
    while (*word == '-') ++word;
    return word;
}

}  // namespace

void print_usage(cli_request& request) {
    const cli_zk_action* action = find_action(request.type_index, request.action_index);
    if (action == nullptr) return;
    std::string line = "Usage: vorlin ";
    line += g_meta[request.type_index].type;
    line += " ";
    line += action->action;
    // Required options appear bare and optional ones bracketed, and an option that takes a value
    // shows its placeholder. For example, a required "idc-id" with the placeholder "id" gives "
    // --idc-id='id'", and an optional flag "pretty" gives " [--pretty]".
    for (const cli_zk_option* o = action->options; o->name != nullptr; ++o) {
        std::string piece = "--";
        piece += o->name;
        if (o->has_arg) {
            piece += "='";
            piece += o->description;
            piece += "'";
        }
        line += o->required ? " " + piece : " [" + piece + "]";
    }
    // Keeps at most 1023999 characters, the size of the buffer minus its terminator.
    if (line.size() >= k_usage_buffer_size) line.resize(k_usage_buffer_size - 1);
    fprintf(request.io_err(), "%s\n", line.c_str());
}

int cli_process_option(cli_request& request, const char* name, const char* value) {
    if (name == nullptr) return -1;
    // A flag stores "OK", so a given flag reads as non-empty.
    const char* text = value != nullptr ? value : "OK";
    std::string* field = request.option_to_var(name);
    if (field != nullptr) {
        *field = text;
    } else if (strcmp(name, "key") == 0) {
        // --key a --value 1 --key b --value 2 gives keys [a, b] and key_values {a: 1, b: 2}; a
        // repeated key keeps its last value.
        request.key = text;
        request.keys.push_back(text);
    } else if (strcmp(name, "value") == 0) {
        request.value = text;
        request.key_values[request.key] = text;
    } else {
        return -1;
    }
    // A prefix match: with the object "index", both "index-id" and "index-type-id" match, and
    // whichever comes last sets object_id.
    if (strncmp(name, request.type.c_str(), request.type.size()) == 0) request.object_id = text;
    return 0;
}

int cli_parse_options(int argc, char** argv, cli_request& request) {
    FILE* err = request.io_err();
    // Fewer than three words means the object or the action is missing.
    if (argc < 3) {
        print_help(request);
        return 1;
    }
    request.type = argv[1];
    request.action = argv[2];
    // Reset so that a failure below leaves them -1, and print_usage prints nothing for an unknown
    // object or action.
    request.type_index = -1;
    request.action_index = -1;

    for (int t = 0; t < CLI_ZK_TYPE_NUM; ++t) {
        if (request.type == g_meta[t].type) {
            request.type_index = t;
            break;
        }
    }
    if (request.type_index < 0) {
        fprintf(err, "\"%s\" is not a valid zk object\n", request.type.c_str());
        print_help(request);
        return 1;
    }
    const cli_zk_action* actions = g_meta[request.type_index].actions;
    for (int a = 0; actions[a].action != nullptr; ++a) {
        if (request.action == actions[a].action) {
            request.action_index = a;
            break;
        }
    }
    if (request.action_index < 0) {
        fprintf(err, "\"%s\" doesn't support \"%s\" operation\n", request.type.c_str(),
                request.action.c_str());
        return 1;
    }
    const cli_zk_option* options = actions[request.action_index].options;

    // The scanner's list for this action: its options in table order, then
    // the global ones; each entry answers its own position.
    std::vector<vorlin_getopt::option> longopts;
    // Each entry's return value is its own position. Because the action's options come first,
    // positions 0 to action_option_count - 1 line up with options[] for the required check.
    int action_option_count = 0;
    for (const cli_zk_option* o = options; o->name != nullptr; ++o, ++action_option_count)
        longopts.push_back(
            {o->name, o->has_arg ? 1 : 0, nullptr, static_cast<int>(longopts.size())});
    for (const cli_zk_option* o = global_options; o->name != nullptr; ++o)
        longopts.push_back(
            {o->name, o->has_arg ? 1 : 0, nullptr, static_cast<int>(longopts.size())});
    // Sized before the terminator is added, so there is one mark per real option.
    std::vector<bool> given(longopts.size(), false);
    longopts.push_back({nullptr, 0, nullptr, 0});

    // A private scanner state keeps concurrent parses apart. optind 1 skips the program name, and
    // opterr 1 lets the scanner write its own diagnostics to standard error.
    vorlin_getopt::_getopt_data state = {};
    state.optind = 1;
    state.opterr = 1;
    for (;;) {
        int index = -1;
        int code = vorlin_getopt::_getopt_long_r(argc, argv, "", longopts.data(), &index, &state);
        if (code == -1) break;
        // Success is told by the index the scanner stored, so that no
        // position can be mistaken for an error code.
        if (index < 0 || code != index) {
            fprintf(err, "unkonw option \"--%s\"\n", rejected_word(argc, argv, state));
            print_usage(request);
            return 1;
        }
        given[index] = true;
        // This fails only when a table option has no field and is neither "key" nor "value", a gap
        // between the table and option2var.
        if (cli_process_option(request, longopts[index].name, state.optarg) < 0) {
            fprintf(err, "\"%s\" error in process_option(), pls check code\n",
                    longopts[index].name);
            return 1;
        }
    }

    // Only the action's own options are checked; a global option is never required here.
    for (int o = 0; o < action_option_count; ++o) {
        if (options[o].required && !given[o]) {
            fprintf(err, "missing option \"--%s\"\n", options[o].name);
            print_usage(request);
            return 1;
        }
    }
    return 0;
}
