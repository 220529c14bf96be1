/*
 * Checks a configuration tree against a compiled constraint file and logs every violation. run
 * refuses an idl with compile errors, sorts each variable's functions with CF_cmp_t and then
 * checks each top-level variable. runVar applies any "constraint" retyping and the "array"
 * function, then checks array elements one by one, or passes a base type to runKey and a group to
 * runGroup, which recurses into its fields and creates missing sections. The idl, conf and
 * _created members are shared by these methods during a run. A failure becomes -1 but does not
 * stop the checking of sibling variables or elements.
 */
#include "configure/constraint/Constraint.h"

#include "configure/ConfigException.h"
#include "configure/constraint/ConstraintFunction.h"
#include "configure/utils/ConfigLog.h"

namespace vexcfg {

namespace {

// The types runKey checks by conversion; any other type name, including the keywords raw, int8_t
// and uint8_t, is looked up as a group.
const char* const baseType[] = {"char",    "uchar",    "int16_t", "uint16_t", "int32_t", "uint32_t",
                                "int64_t", "uint64_t", "float",   "double",   "string"};

// The unit a variable is checked against: self for an array element, else father's child of that
// name, else the error unit.
ConfigUnit& node_of(const confIDL::var_t& var, ConfigGroup* father, ConfigUnit* self) {
    if (self != NULL) return *self;
    if (father != NULL) return (*father)[var.name.data];
    return ConfigUnit::get_err_unit();
}

// cf_map keeps the first function of each name, so this finds the first occurrence of name.
confIDL::cons_func_t* first_named(const confIDL::var_t& var, const char* name) {
    confIDL::cf_map_t::const_iterator found = var.cf_map.find(name);
    return found != var.cf_map.end() ? found->second : NULL;
}

}  // namespace

bool isBaseType(const str_t& type) {
    for (const char* base : baseType) {
        if (type == base) return true;
    }
    return false;
}

// For example: "[File:a.idl Line:3]=[port]".
str_t showIDLMsg(const confIDL::meta_t& meta) {
    str_t text;
    text.appendf("[File:%s Line:%d]=[%s]", meta.file.c_str(), meta.lineno, meta.data.c_str());
    return text;
}

int Constraint::run(confIDL::idl_t* idl_, Configure* conf_) {
    idl = idl_;
    conf = conf_;
    // Both pointers are stored first, so printError can still be used after a NULL conf.
    if (idl == NULL || conf == NULL) return -1;
    if (idl->retval != 0) {
        printError();
        return -1;
    }
    _created.clear();
    // rc_var_list covers every variable allocated, group fields included, so all function lists
    // are sorted before any check runs.
    for (confIDL::var_t* var : idl->rc_var_list) var->cf_list.sort(CF_cmp_t());
    bool failed = false;
    for (confIDL::var_t* var : idl->var_list) {
        try {
            // Each top-level variable is checked with conf as its father; a failure or exception
            // is counted and the loop goes on.
            if (runVar(var, conf, NULL) != 0) failed = true;
        } catch (...) {
            failed = true;
        }
    }
    return failed ? -1 : 0;
}

int Constraint::printError() {
    if (idl == NULL) return -1;
    VEXCFG_LOG(warning, " =========== We have error in Constraint file, see below ============");
    for (const confIDL::meta_t& error : idl->err_list) {
        VEXCFG_LOG(warning, "Constraint Error : %s", showIDLMsg(error).c_str());
    }
    return 0;
}

int Constraint::runVar(confIDL::var_t* var, ConfigGroup* father, ConfigUnit* self) {
    confIDL::cons_func_t* retype = first_named(*var, "constraint");
    // A "constraint" function with an argument replaces the variable's type with that argument's
    // text. This changes the idl itself, so later runs see the new type.
    if (retype != NULL && !retype->arg_vec.empty()) {
        VEXCFG_LOG(trace, "Re-constraint %s to [%s]", var->name.data.c_str(),
                   retype->arg_vec[0]->data.c_str());
        var->type.data = retype->arg_vec[0]->data;
    }
    str_t names;
    for (const confIDL::cons_func_t* cf : var->cf_list) {
        names.append(cf->func.data);
        names.append("();");
    }
    VEXCFG_LOG(trace, "Config : var[%s], func[%s]", var->name.data.c_str(), names.c_str());

    // Only the first "array" function runs, ahead of all other checks. A nonzero result ends the
    // check of this variable.
    for (const confIDL::cons_func_t* cf : var->cf_list) {
        if (cf->func.data != "array") continue;
        VEXCFG_LOG(debug, "Pre-process array constraint : %s", var->name.data.c_str());
        try {
            int result = ConstraintLibrary::getInstance()->check(*cf, *var, father, self);
            if (result != 0) return result;
        } catch (ConfigException&) {
            VEXCFG_LOG(warning, "Pre-process Array error...");
            return -1;
        }
        break;
    }

    // The node is looked up only now, after the array function has run.
    ConfigUnit& node = node_of(*var, father, self);
    if (node.selfType() == CONFIG_ARRAY_TYPE) {
        VEXCFG_LOG(trace, "Constraint : check array elements[%d]", static_cast<int>(node.size()));
        // Each element is checked as the variable without its array part.
        confIDL::var_t element_var = *var;
        confIDL::cf_map_t::iterator array = element_var.cf_map.find("array");
        // The configuration holds an array where the declaration has no dimensions.
        if (array == element_var.cf_map.end()) {
            VEXCFG_LOG(warning, "Constraint : %s should not be array! %s", node[0].info().c_str(),
                       showIDLMsg(var->name).c_str());
            return -1;
        }
        element_var.cf_map.erase(array);
        for (confIDL::cf_list_t::iterator it = element_var.cf_list.begin();
             it != element_var.cf_list.end(); ++it) {
            if ((*it)->func.data == "array") {
                element_var.cf_list.erase(it);
                break;
            }
        }
        bool failed = false;
        // Every element is checked even after one fails; each is passed as self with no father.
        for (size_t i = 0; i < node.size(); ++i) {
            ConfigUnit& element = node[static_cast<int>(i)];
            try {
                if (runVar(&element_var, NULL, &element) != 0) failed = true;
            } catch (...) {
                VEXCFG_LOG(warning, "Constaint : invalid value %s : %s", element.info().c_str(),
                           showIDLMsg(var->name).c_str());
                failed = true;
            }
        }
        return failed ? -1 : 0;
    }
    if (isBaseType(var->type.data)) return runKey(var, father, self);
    return runGroup(var, father, self);
}

int Constraint::runKey(confIDL::var_t* var, ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "Constaint : working as simple type : %s", var->name.data.c_str());
    bool failed = false;
    for (const confIDL::cons_func_t* cf : var->cf_list) {
        // Only functions whose name still has an entry in cf_map run.
        if (var->cf_map.find(cf->func.data) == var->cf_map.end()) continue;
        VEXCFG_LOG(debug, "Constaint : %s", cf->func.data.c_str());
        try {
            int result = ConstraintLibrary::getInstance()->check(*cf, *var, father, self);
            // A nonzero result ends the check at once, while a ConfigException is logged and the
            // remaining functions still run.
            if (result != 0) return result;
        } catch (ConfigException&) {
            VEXCFG_LOG(warning, "Constaint : invalid value %s : %s",
                       node_of(*var, father, self).info().c_str(), showIDLMsg(var->name).c_str());
            failed = true;
        } catch (...) {
            VEXCFG_LOG(warning, "Constaint : Unknown exception");
            failed = true;
        }
    }
    if (failed) return -1;
    // A function may have created the node.
    const ConfigUnit& node = node_of(*var, father, self);
    // The value must also convert to the declared type.
    if (runType(var->type.data, node) != 0) {
        VEXCFG_LOG(warning, "Constaint : Value is not a valid [%s]type %s : %s",
                   var->type.data.c_str(), node.info().c_str(), showIDLMsg(var->name).c_str());
        return -1;
    }
    return 0;
}

int Constraint::runGroup(confIDL::var_t* var, ConfigGroup* father, ConfigUnit* self) {
    VEXCFG_LOG(trace, "Constaint : working as group : %s [type:%s]", var->name.data.c_str(),
               var->type.data.c_str());
    confIDL::group_map_t::iterator type = idl->group_map.find(var->type.data);
    if (type == idl->group_map.end()) {
        VEXCFG_LOG(warning, "Constraint : error constraint type : %s",
                   showIDLMsg(var->type).c_str());
        // An unknown group type is thrown, and the caller's catch counts it as a failure.
        VASK_THROW(ConfigException) << "no group " << var->type.data.c_str();
    }
    ConfigUnit* node = self;
    bool created_here = false;
    if (father != NULL) {
        // With a father the section is looked up by name, and a missing one comes back as an error
        // unit.
        node = &(*father)[var->name.data];
    } else {
        VEXCFG_LOG(trace, "%s is one of group array", var->name.data.c_str());
    }
    if (node == NULL || node->selfType() == CONFIG_ERROR_TYPE) {
        VEXCFG_LOG(notice, "No such section in config : %s . try to create.",
                   var->name.data.c_str());
        if (father == NULL) {
            // Only array elements come without a father, and they exist.
            VASK_THROW(ConfigException) << "no place for section " << var->name.data.c_str();
        }
        // A created section is empty, so its check is the same wherever it
        // runs: one made inside another of its own type would be made
        // inside itself again without end.
        for (const confIDL::group_t* outer : _created) {
            if (outer != type->second) continue;
            VEXCFG_LOG(warning, "Constraint : group %s nests itself endlessly, not created. %s",
                       var->type.data.c_str(), showIDLMsg(var->name).c_str());
            return -1;
        }
        created_here = true;
        // Once push succeeds, father holds the new section; if push throws, it is deleted here and
        // the exception passes on.
        ConfigGroup* created = new ConfigGroup(var->name.data.c_str(), father);
        try {
            father->push(var->name.data, created);
        } catch (...) {
            delete created;
            throw;
        }
        node = created;
    }
    if (node->selfType() != CONFIG_GROUP_TYPE) {
        VEXCFG_LOG(warning, "%s should be a Group type.", var->name.data.c_str());
        return -1;
    }
    ConfigGroup* group = static_cast<ConfigGroup*>(node);
    // Pushed and popped around the field checks, so _created holds only the groups created along
    // the current path.
    if (created_here) _created.push_back(type->second);
    bool failed = false;
    for (confIDL::var_t* field : type->second->var_list) {
        try {
            if (runVar(field, group, NULL) != 0) failed = true;
        } catch (...) {
            failed = true;
        }
    }
    if (created_here) _created.pop_back();
    return failed ? -1 : 0;
}

// Each conversion is called only for the ConfigException it throws on a bad value, and the result
// is discarded. An unlisted type gives -1.
int Constraint::runType(const str_t& type, const ConfigUnit& unit) {
    try {
        if (type == "char") {
            unit.to_char(NULL);
        } else if (type == "uchar") {
            unit.to_uchar(NULL);
        } else if (type == "int16_t") {
            unit.to_int16(NULL);
        } else if (type == "uint16_t") {
            unit.to_uint16(NULL);
        } else if (type == "int32_t") {
            unit.to_int32(NULL);
        } else if (type == "uint32_t") {
            unit.to_uint32(NULL);
        } else if (type == "int64_t") {
            unit.to_int64(NULL);
        } else if (type == "uint64_t") {
            unit.to_uint64(NULL);
        } else if (type == "float") {
            unit.to_float(NULL);
        } else if (type == "double") {
            unit.to_double(NULL);
        } else if (type == "string") {
            unit.to_vask_string(NULL);
        } else {
            return -1;
        }
    } catch (ConfigException&) {
        return -1;
    }
    return 0;
}

}  // namespace vexcfg
