// The orders left for one service instance. A command has no place of its
// own in the cluster tree: every action finds the instance first and the
// command inside it.
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/vorlin_json.h"
#include "vorlin/handlers/vorlin_lookup.h"

// Finds the command in two steps, the instance by id and then the command inside it. It prints its
// own message and returns nullptr on either failure, so callers only return 1.
zkwrapper::zk_command* find_command(cli_request& request,
                                    zkwrapper::zk_search_cluster_manager& manager,
                                    vask::ResourcePool& rp,
                                    zkwrapper::zk_service_instance** instance) {
    const char* id = request.object_id.c_str();
    const char* action = request.action.c_str();
    zkwrapper::zk_service_instance* found = nullptr;
    if (manager.get_service_instance_by_id(request.service_instance_id, &found, rp) != 0) {
        fprintf(request.io_err(), "command \"%s\" %s failed, service-instance %s not found\n", id,
                action, request.service_instance_id.c_str());
        return nullptr;
    }
    // The instance is handed out before the command lookup. After a failed command lookup,
    // *instance may therefore hold a found instance while the result is nullptr.
    if (instance != nullptr) *instance = found;
    zkwrapper::zk_command* command = nullptr;
    if (found->get_command_by_id(request.command_id, &command, rp) != 0) {
        fprintf(request.io_err(), "command \"%s\" %s failed, command %s not found\n", id, action,
                request.command_id.c_str());
        return nullptr;
    }
    return command;
}

VORLIN_HANDLER(command_add) {
    vask::ResourcePool rp;
    zkwrapper::zk_service_instance* instance = nullptr;
    // find_command is not used here because the command does not exist yet; only its instance
    // must.
    if (manager.get_object_by_id<zkwrapper::zk_service_instance>(request.service_instance_id,
                                                                 &instance, rp) != 0)
        return cli_report_quoted_failure(request, "service instance not found");
    // Read before the node is made, so a bad document never leaves one.
    vask::var::Dict* document = cli_parse_json_object(request.data, rp);
    if (document == nullptr) return cli_report_quoted_failure(request, "invalid json");
    zkwrapper::zk_command* command = nullptr;
    // Any failure of new_command is reported as an existing command.
    if (instance->new_command(request.command_id, &command, rp) != 0)
        return cli_report_quoted_failure(request, "this command may be exist already");
    // If the meta cannot be written, the command made by new_command is not removed.
    if (command->set_meta_all(*document, nullptr) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    return 0;
}

VORLIN_HANDLER(command_del) {
    vask::ResourcePool rp;
    zkwrapper::zk_service_instance* instance = nullptr;
    // The instance is needed here because a command is deleted through its instance, not on its
    // own.
    zkwrapper::zk_command* command = find_command(request, manager, rp, &instance);
    if (command == nullptr) return 1;
    if (instance->delete_command(command) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    return 0;
}

VORLIN_HANDLER(command_list) {
    vask::ResourcePool rp;
    zkwrapper::zk_service_instance* instance = nullptr;
    // Listing needs only the instance. An instance with no commands prints an empty list and
    // answers 0.
    if (manager.get_object_by_id<zkwrapper::zk_service_instance>(request.service_instance_id,
                                                                 &instance, rp) != 0)
        return cli_report_quoted_failure(request, "can't find service-instance");
    std::vector<zkwrapper::zk_command*> commands;
    if (instance->get_all_commands(&commands, rp) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    cli_print_list(request, commands);
    return 0;
}

VORLIN_HANDLER(command_add_meta_attr) {
    vask::ResourcePool rp;
    zkwrapper::zk_command* command = find_command(request, manager, rp);
    if (command == nullptr) return 1;
    // Any nonzero answer from add_meta_attr is reported as a key that may already exist;
    // set_meta_attr and del_meta_attr below likewise report every failure as a key that may be
    // missing.
    if (command->add_meta_attr(request.key_values) != 0)
        return cli_report_quoted_failure(request, "this key field may be exist already");
    return 0;
}

VORLIN_HANDLER(command_del_meta_attr) {
    vask::ResourcePool rp;
    zkwrapper::zk_command* command = find_command(request, manager, rp);
    if (command == nullptr) return 1;
    if (command->del_meta_attr(request.keys) != 0)
        return cli_report_quoted_failure(request, "this key field may not exist");
    return 0;
}

VORLIN_HANDLER(command_set_meta_attr) {
    vask::ResourcePool rp;
    zkwrapper::zk_command* command = find_command(request, manager, rp);
    if (command == nullptr) return 1;
    if (command->set_meta_attr(request.key_values) != 0)
        return cli_report_quoted_failure(request, "this key may not be exist");
    return 0;
}

VORLIN_HANDLER(command_get_meta_attr) {
    vask::ResourcePool rp;
    zkwrapper::zk_command* command = find_command(request, manager, rp);
    if (command == nullptr) return 1;
    std::string value;
    // Reads one key, request.key, and prints its value alone on a line for scripts to capture.
    if (command->get_meta_attr(request.key, &value) != 0)
        return cli_report_quoted_failure(request, "this key field may not be exist");
    fprintf(request.io_out(), "%s\n", value.c_str());
    return 0;
}

// Replaces the whole meta of a command that must already exist, unlike command_add, which creates
// it.
VORLIN_HANDLER(command_set_meta_all) {
    vask::ResourcePool rp;
    zkwrapper::zk_command* command = find_command(request, manager, rp);
    if (command == nullptr) return 1;
    vask::var::Dict* document = cli_parse_json_object(request.data, rp);
    if (document == nullptr) return cli_report_quoted_failure(request, "invalid json format");
    if (command->set_meta_all(*document, nullptr) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    return 0;
}

VORLIN_HANDLER(command_get_meta_all) {
    vask::ResourcePool rp;
    zkwrapper::zk_command* command = find_command(request, manager, rp);
    if (command == nullptr) return 1;
    vask::var::Dict* document = nullptr;
    if (command->get_meta_all(&document, rp) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    // One compact line, --pretty or not.
    std::string text;
    // cli_json_line answers false when the document cannot be written as one line.
    if (!cli_json_line(*document, &text))
        return cli_report_quoted_failure(request, "invlaid json format");
    fprintf(request.io_out(), "%s\n", text.c_str());
    return 0;
}
