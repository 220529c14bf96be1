// Metadata documents: every edit loads the node's JSON object into the
// object's pool, changes it there and writes it back once, on the version it
// was read at, so that a concurrent change fails the write instead of being
// lost.
#include <cstring>

#include "libzkwrapper/zk_buffers.h"
#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_object.h"
#include "vask/AutoBuffer.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/String.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace zkwrapper {

namespace {

// Splits on every dot and keeps empty parts, so "a.b" gives {"a","b"}, "a..b" gives {"a","","b"}
// and "" gives {""}. The result always has at least one part, which parts.back() in
// zk_node_eval_dot_notation depends on.
std::vector<std::string> split_key(const std::string& key) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = key.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(key.substr(start));
            return parts;
        }
        parts.push_back(key.substr(start, dot - start));
        start = dot + 1;
    }
}

// Each key part passes through here before a dictionary get, set or del, because those calls take
// vask strings.
vask::string to_vask(const std::string& text) {
    return vask::string(text.c_str());
}

// Where a dotted key leads in a document.
struct attr_slot {
    vask::var::IVar* parent = nullptr;  // the dictionary that holds the attribute
    std::string name;                   // the key's last part
    vask::var::IVar* value = nullptr;   // null while the attribute is missing
};

// Resolves `key` in `doc` and answers 0 when the attribute meets `rule`;
// otherwise logs why, naming the node's `path` when there is one, and
// answers 5 (a parent missing or not a dictionary), 4 (missing) or 3
// (already there).
int resolve_attr(vask::var::Dict* doc, const std::string& key, const std::string* path,
                 attr_rule rule, attr_slot* slot) {
    // The walk fills this, but it is not needed here; only the slot's parent, name and value are
    // kept.
    std::string parent_key;
    int found = zk_object::zk_node_eval_dot_notation(key, doc, &parent_key, &slot->parent,
                                                     &slot->name, &slot->value);
    // Under attr_rule::any only a missing parent sets a reason, so an existing attribute is
    // replaced and a missing one is added. Under present, a key that is found returns 0, as with
    // set_meta_attr on an existing "a.b".
    const char* why = nullptr;
    if (found == ZK_RET_PARENT_NOTEXIST) {
        why = "parent field not exist.";
    } else if (found == ZK_RET_ATTR_NOTEXIST && rule == attr_rule::present) {
        why = "field not exist.";
    } else if (found == ZK_RET_ATTR_EXIST && rule == attr_rule::absent) {
        why = "field already exist.";
    }
    if (why == nullptr) return ZK_RET_OK;
    if (path != nullptr) {
        zk_log(16, "%s path=%s, key=%s", why, path->c_str(), key.c_str());
    } else {
        zk_log(16, "%s key=%s", why, key.c_str());
    }
    // The walk's own code is passed back unchanged, so callers see the same ZK_RET codes that
    // zk_node_eval_dot_notation produced.
    return found;
}

}  // namespace

// Walks every part but the last as a dictionary, starting at meta. For "a.b.c" it descends through
// "a" and "b", leaving parent_key "a.b", *parent at the "b" dictionary and child_key "c". For a
// one-part key such as "x" the loop is skipped, parent_key stays empty and *parent is meta. A
// missing or non-dictionary step gives ZK_RET_PARENT_NOTEXIST with *parent null. A missing last
// part gives ZK_RET_ATTR_NOTEXIST with *parent still set and *child null. Otherwise it gives
// ZK_RET_ATTR_EXIST, and the last value may be of any type.
int zk_object::zk_node_eval_dot_notation(const std::string& key, vask::var::Dict* meta,
                                         std::string* parent_key, vask::var::IVar** parent,
                                         std::string* child_key, vask::var::IVar** child) {
    std::vector<std::string> parts = split_key(key);
    parent_key->clear();
    *parent = meta;
    *child_key = parts.back();
    *child = nullptr;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0) parent_key->push_back('.');
        parent_key->append(parts[i]);
        // A missing name comes back as a null value, which the next check rejects just like a step
        // that is not a dictionary.
        vask::var::IVar& next = (*parent)->get(to_vask(parts[i]));
        if (next.is_null() || !next.is_dict()) {
            *parent = nullptr;
            return ZK_RET_PARENT_NOTEXIST;
        }
        *parent = &next;
    }
    vask::var::IVar& found = (*parent)->get(to_vask(*child_key));
    if (found.is_null()) return ZK_RET_ATTR_NOTEXIST;
    *child = &found;
    return ZK_RET_ATTR_EXIST;
}

// A string is copied raw, without JSON quotes, so the string abc yields abc; any other value is
// written as JSON text. size counts the terminator: with size 1024 at most 1023 characters fit. A
// longer text returns ZK_RET_BUF_TOO_SMALL before anything is copied.
int zk_object::serialize_ivar_to_json(const vask::var::IVar* value, char* buffer, int size) {
    if (value->is_string()) {
        size_t length = value->c_str_len();
        if (length > static_cast<size_t>(size) - 1) return ZK_RET_BUF_TOO_SMALL;
        memcpy(buffer, value->c_str(), length);
        buffer[length] = '\0';
        return ZK_RET_OK;
    }
    vask::AutoBuffer text(64);
    try {
        vask::var::JsonSerializer().serialize(*value, text);
    } catch (const vask::Exception& e) {
        zk_log(16, "serialization error: %s, %s", e.what(), e.stack());
        return ZK_RET_ERROR;
    }
    // The buffer cuts its text when memory runs out; a cut document must
    // never reach a node.
    if (text.truncated()) {
        zk_log(16, "serialization error: out of memory, text cut at %d",
               static_cast<int>(text.size()));
        return ZK_RET_ERROR;
    }
    if (text.size() > static_cast<size_t>(size) - 1) return ZK_RET_BUF_TOO_SMALL;
    // Copies the terminator along with the text.
    memcpy(buffer, text.c_str(), text.size() + 1);
    return ZK_RET_OK;
}

// Only text starting with '{' or '"' is parsed as JSON, into pool rp. Any other text, including
// numbers, true and [1], becomes a String holding the text as it is, and an empty text becomes an
// empty String. Because strings are also serialized raw, a value set as 5 reads back as 5.
int zk_object::deserialize_ivar_from_json(vask::var::IVar** out, const char* text,
                                          vask::ResourcePool& rp) {
    if (out == nullptr || text == nullptr) {
        zk_log(16, "invalid arguments.");
        return ZK_RET_ERROR;
    }
    if (text[0] == '{' || text[0] == '"') {
        try {
            *out = &vask::var::JsonDeserializer(rp).deserialize(text);
        } catch (const vask::Exception& e) {
            zk_log(16, "deserialization error: %s, %s. value: %s", e.what(), e.stack(), text);
            return ZK_RET_ERROR;
        }
        return ZK_RET_OK;
    }
    *out = &rp_.create<vask::var::String>(text);
    return ZK_RET_OK;
}

// Parses into the object's own pool, rp_.
int zk_object::zk_node_load_meta(const std::string& path, vask::var::Dict** meta, Stat* stat) {
    return zk_node_load_meta(path, meta, rp_, stat);
}

// Reads the node's data into the node buffer, parses it into rp, and hands back the document only
// when it is a dictionary. The cache is consulted only when stat is null, under the context id,
// "$" and the path. A cache answer other than OK, DOWN or ERROR counts as a miss and falls through
// to ZooKeeper; the data read there is then stored in the cache.
int zk_object::zk_node_load_meta(const std::string& path, vask::var::Dict** meta,
                                 vask::ResourcePool& rp, Stat* stat) {
    char* data = node_data_buffer();
    int length = kNodeDataSize;
    zk_cache& cache = context_->m_cache;
    // A cached copy carries no version: a read whose version guards a write
    // always goes to ZooKeeper.
    bool cached = cache.cache_on() && stat == nullptr;
    std::string key;
    bool hit = false;
    if (cached) {
        key = context_->get_id() + "$" + path;
        zk_cache_ret ret = cache.get_cache(key, data, &length);
        if (ret == ZK_CACHE_OK) {
            hit = true;
        } else if (ret == ZK_CACHE_DOWN) {
            zk_log(1, "cache  %s is down", cache.m_memcached_ip.c_str());
            return ZK_RET_ERROR;
        } else if (ret == ZK_CACHE_ERROR) {
            zk_log(1, "unkonw cache error");
            return ZK_RET_ERROR;
        }
    }
    if (!hit) {
        Stat local;
        Stat* read_stat = stat != nullptr ? stat : &local;
        // get_cache may have changed length on a miss, so the full buffer size is offered again.
        length = kNodeDataSize;
        int rc;
        {
            // The lease lives only for this block, around the one read; a null watcher means
            // zoo_wget sets no watch.
            zk_handle_lease lease(session(context_));
            rc = zoo_wget(lease.get(), path.c_str(), nullptr, nullptr, data, &length, read_stat);
        }
        if (rc != ZOK) return zk_map_error(ZK_CALL_GET, rc, path, -1, context_);
        // A node with null data reports length -1.
        if (length < 0) length = 0;
        zk_log(16, "get node: path=[%s] version=[%d] len=%d ret=[%d]", path.c_str(),
               read_stat->version, length, 0);
        if (cached) {
            zk_cache_ret ret = cache.set_cache(key, data, length);
            zk_log(16, "update cache %s result %d", path.c_str(), static_cast<int>(ret));
        }
    }
    // Terminates the text for the parser; on a cache hit, length is whatever get_cache reported.
    data[length] = '\0';

    vask::var::IVar* value = nullptr;
    int ret = deserialize_ivar_from_json(&value, data, rp);
    if (ret != ZK_RET_OK) {
        zk_log(16, "invalid json data: %s", data);
        return ret;
    }
    // Data that is not a JSON object parses as some other value and is refused here. Node data
    // abc, or an empty node, becomes a String and yields ZK_RET_META_NOTDICT.
    if (!value->is_dict()) {
        zk_log(16, "value is not dict type: %s", data);
        return ZK_RET_META_NOTDICT;
    }
    *meta = static_cast<vask::var::Dict*>(value);
    return ZK_RET_OK;
}

// With a stat from zk_node_load_meta, the write names the version that was read, so ZooKeeper
// rejects it if the node changed since then, and zk_map_error turns that into the answer. A null
// stat gives version -1, which ZooKeeper takes as any version, so the write overwrites the node. A
// document too long for kNodeDataSize is refused before anything is sent.
int zk_object::zk_node_save_meta(const std::string& path, vask::var::Dict* meta, Stat* stat) {
    int version = stat != nullptr ? stat->version : -1;
    char* text = json_text_buffer();
    int ret = serialize_ivar_to_json(meta, text, kNodeDataSize);
    if (ret != ZK_RET_OK) return ret;
    // The serializer left a NUL-terminated text, so strlen gives the number of bytes sent.
    int length = static_cast<int>(strlen(text));

    zk_log(16, "edit begin: path=%s len=%d", path.c_str(), length);
    zk_log_large("edit begin: path=%s version=%d len=%d data=%s", path.c_str(), version, length,
                 text);
    int rc;
    {
        zk_handle_lease lease(session(context_));
        rc = zoo_set(lease.get(), path.c_str(), text, length, version);
    }
    zk_log_large("edit end: path=%s version=%d len=%d data=%s", path.c_str(), version, length,
                 text);
    zk_log(16, "edit end: path=%s len=%d", path.c_str(), length);
    return rc == ZOK ? ZK_RET_OK : zk_map_error(ZK_CALL_SET, rc, path, version, context_);
}

// Reads without a stat, so a cached copy may answer. Load failures, such as a missing node, are
// returned as they are, while a missing parent is folded into ZK_RET_ATTR_NOTEXIST. The Dict*
// argument is not used.
int zk_object::zk_node_has_meta_attr(const std::string& key, const std::string& path,
                                     vask::var::Dict*) {
    vask::var::Dict* doc = nullptr;
    int ret = zk_node_load_meta(path, &doc, nullptr);
    if (ret != ZK_RET_OK) return ret;
    std::string parent_key, child_key;
    vask::var::IVar *parent, *child;
    return zk_node_eval_dot_notation(key, doc, &parent_key, &parent, &child_key, &child) ==
                   ZK_RET_ATTR_EXIST
               ? ZK_RET_ATTR_EXIST
               : ZK_RET_ATTR_NOTEXIST;
}

// Wraps the pair in a one-entry map, so single adds and batch adds share one path.
int zk_object::zk_node_add_meta_attr(const std::string& key, const std::string& value,
                                     const std::string& path, vask::var::Dict* meta) {
    return zk_node_add_meta_attr(std::map<std::string, std::string>{{key, value}}, path, meta);
}

// Under attr_rule::absent every key must be new and its parent must already exist.
int zk_object::zk_node_add_meta_attr(const std::map<std::string, std::string>& key_values,
                                     const std::string& path, vask::var::Dict*) {
    return edit_attrs(path, key_values, attr_rule::absent);
}

// Does one read with a stat, makes all edits in memory, then does one versioned write. A failing
// key returns before the save, so no key of the batch reaches the node. std::map visits keys in
// sorted order, so {"a": "{}", "a.b": "1"} first adds "a" as an empty dictionary and then "b"
// inside it.
int zk_object::edit_attrs(const std::string& path,
                          const std::map<std::string, std::string>& key_values, attr_rule rule) {
    Stat stat;
    vask::var::Dict* doc = nullptr;
    int ret = zk_node_load_meta(path, &doc, &stat);
    if (ret != ZK_RET_OK) return ret;
    ret = apply_attrs(doc, key_values, path, rule);
    if (ret != ZK_RET_OK) return ret;
    return zk_node_save_meta(path, doc, &stat);
}

int zk_object::zk_node_del_meta_attr(const std::string& key, const std::string& path,
                                     vask::var::Dict* meta) {
    return zk_node_del_meta_attr(std::vector<std::string>{key}, path, meta);
}

// Keys are removed in the order given, all before one versioned save. A key under one already
// removed fails: for {"a", "a.b"} the second key finds its parent missing, and the batch ends with
// nothing written. A duplicate key fails the same way, as missing on its second turn.
int zk_object::zk_node_del_meta_attr(const std::vector<std::string>& keys, const std::string& path,
                                     vask::var::Dict*) {
    Stat stat;
    vask::var::Dict* doc = nullptr;
    int ret = zk_node_load_meta(path, &doc, &stat);
    if (ret != ZK_RET_OK) return ret;
    for (const std::string& key : keys) {
        attr_slot slot;
        ret = resolve_attr(doc, key, &path, attr_rule::present, &slot);
        if (ret != ZK_RET_OK) return ret;
        slot.parent->del(to_vask(slot.name));
    }
    return zk_node_save_meta(path, doc, &stat);
}

// Looks up key in a document that is already loaded. Strings come back raw and other values as
// JSON text. The text passes through json_text_buffer, the buffer zk_node_save_meta also writes,
// and is copied into value before returning.
int zk_get_attr_of_meta(vask::var::Dict* meta, const std::string& key, std::string& value) {
    attr_slot slot;
    int ret = resolve_attr(meta, key, nullptr, attr_rule::present, &slot);
    if (ret != ZK_RET_OK) return ret;
    char* text = json_text_buffer();
    ret = zk_object::serialize_ivar_to_json(slot.value, text, kNodeDataSize);
    if (ret != ZK_RET_OK) {
        zk_log(2, "serialize ivar to json failed, key=%s", key.c_str());
        return ret;
    }
    value = text;
    return ZK_RET_OK;
}

// value may be null, in which case only the status is reported. On success values holds exactly
// one entry, so front() is this key's text.
int zk_object::zk_node_get_meta_attr(const std::string& key, std::string* value,
                                     const std::string& path, vask::var::Dict* meta) {
    std::vector<std::string> values;
    int ret = zk_node_get_meta_attr(std::vector<std::string>{key}, values, path, meta);
    if (ret == ZK_RET_OK && value != nullptr) *value = values.front();
    return ret;
}

// One read, which the cache may serve, covers every key. Results are appended to values, which is
// never cleared; when a key fails, the entries for earlier keys stay in it.
int zk_object::zk_node_get_meta_attr(const std::vector<std::string>& keys,
                                     std::vector<std::string>& values, const std::string& path,
                                     vask::var::Dict*) {
    vask::var::Dict* doc = nullptr;
    int ret = zk_node_load_meta(path, &doc, nullptr);
    if (ret != ZK_RET_OK) return ret;
    for (const std::string& key : keys) {
        std::string text;
        ret = zk_get_attr_of_meta(doc, key, text);
        if (ret != ZK_RET_OK) return ret;
        values.push_back(text);
    }
    return ZK_RET_OK;
}

int zk_object::zk_node_set_meta_attr(const std::string& key, const std::string& value,
                                     const std::string& path, vask::var::Dict* meta) {
    return zk_node_set_meta_attr(std::map<std::string, std::string>{{key, value}}, path, meta);
}

// Under attr_rule::present each key must already exist, so this changes values but never adds one.
int zk_object::zk_node_set_meta_attr(const std::map<std::string, std::string>& key_values,
                                     const std::string& path, vask::var::Dict*) {
    return edit_attrs(path, key_values, attr_rule::present);
}

// A null map changes nothing. add_if_not_exists selects attr_rule::any, which adds missing
// attributes but still fails on a missing parent; otherwise every key must already exist.
int zk_object::merge_attr(vask::var::Dict* meta,
                          const std::map<std::string, std::string>* key_values,
                          const std::string& path, bool add_if_not_exists) {
    if (key_values == nullptr) return ZK_RET_OK;
    return apply_attrs(meta, *key_values, path,
                       add_if_not_exists ? attr_rule::any : attr_rule::present);
}

// Each value string is parsed into rp_ and set under its slot's name, replacing any old value: "5"
// is stored as a String, "{\"x\":1}" as a dictionary. Keys are applied in sorted order. The first
// failure returns at once; earlier keys are already changed, but only in meta.
int zk_object::apply_attrs(vask::var::Dict* meta,
                           const std::map<std::string, std::string>& key_values,
                           const std::string& path, attr_rule rule) {
    for (const auto& entry : key_values) {
        attr_slot slot;
        int ret = resolve_attr(meta, entry.first, &path, rule, &slot);
        if (ret != ZK_RET_OK) return ret;
        vask::var::IVar* value = nullptr;
        ret = deserialize_ivar_from_json(&value, entry.second.c_str(), rp_);
        if (ret != ZK_RET_OK) {
            if (rule == attr_rule::absent) {
                zk_log(16, "invalid json format. path=%s, key=%s", path.c_str(),
                       entry.first.c_str());
            } else {
                zk_log(16, "invalid meta data. deserialze from json failed.");
            }
            return ret;
        }
        slot.parent->set(to_vask(slot.name), *value);
    }
    return ZK_RET_OK;
}

// With no stat, the cache may serve this read; the document is built in the caller's pool.
int zk_object::zk_node_get_meta_all(const std::string& path, vask::var::Dict** meta,
                                    vask::ResourcePool& rp) {
    return zk_node_load_meta(path, meta, rp, nullptr);
}

// Clones meta into rp_, so the caller's document is left as it is. It then merges key_values into
// the copy, adding missing attributes, and writes it with version -1, replacing whatever the node
// holds. Every failure, whatever its code, becomes ZK_RET_ERROR.
int zk_object::zk_node_set_meta_all(const std::string& path, const vask::var::Dict& meta,
                                    std::map<std::string, std::string>* key_values) {
    vask::var::Dict* copy = nullptr;
    try {
        copy = static_cast<vask::var::Dict*>(&meta.clone(rp_, true));
    } catch (const vask::Exception& e) {
        zk_log(16, "serialization error: %s, %s", e.what(), e.stack());
        return ZK_RET_ERROR;
    }
    if (merge_attr(copy, key_values, path, true) != ZK_RET_OK) return ZK_RET_ERROR;
    return zk_node_save_meta(path, copy, nullptr) == ZK_RET_OK ? ZK_RET_OK : ZK_RET_ERROR;
}

// These members run the matching zk_node_* call on this object's own node, get_zk_path(), and pass
// no document.
int zk_object::has_meta_attr(const std::string& key) {
    return zk_node_has_meta_attr(key, get_zk_path(), nullptr);
}

int zk_object::add_meta_attr(const std::string& key, const std::string& value) {
    return zk_node_add_meta_attr(key, value, get_zk_path(), nullptr);
}

int zk_object::add_meta_attr(const std::map<std::string, std::string>& key_values) {
    return zk_node_add_meta_attr(key_values, get_zk_path(), nullptr);
}

int zk_object::del_meta_attr(const std::string& key) {
    return zk_node_del_meta_attr(key, get_zk_path(), nullptr);
}

int zk_object::del_meta_attr(const std::vector<std::string>& keys) {
    return zk_node_del_meta_attr(keys, get_zk_path(), nullptr);
}

int zk_object::get_meta_attr(const std::string& key, std::string* value) {
    return zk_node_get_meta_attr(key, value, get_zk_path(), nullptr);
}

int zk_object::get_meta_attr(const std::vector<std::string>& keys,
                             std::vector<std::string>& values) {
    return zk_node_get_meta_attr(keys, values, get_zk_path(), nullptr);
}

int zk_object::set_meta_attr(const std::string& key, const std::string& value) {
    return zk_node_set_meta_attr(key, value, get_zk_path(), nullptr);
}

int zk_object::set_meta_attr(const std::map<std::string, std::string>& key_values) {
    return zk_node_set_meta_attr(key_values, get_zk_path(), nullptr);
}

// The document is built in the caller's pool rp; the cache may serve the read.
int zk_object::get_meta_all(vask::var::Dict** meta, vask::ResourcePool& rp) {
    return zk_node_get_meta_all(get_zk_path(), meta, rp);
}

int zk_object::set_meta_all(const vask::var::Dict& meta,
                            std::map<std::string, std::string>* key_values) {
    return zk_node_set_meta_all(get_zk_path(), meta, key_values);
}

// Lists only the top-level keys, appended to keys.
int zk_object::get_meta_keys(std::vector<std::string>& keys, vask::ResourcePool& rp) {
    vask::var::Dict* doc = nullptr;
    int ret = get_meta_all(&doc, rp);
    if (ret != ZK_RET_OK) {
        zk_log(16, "get_meta_all() of get_meta_keys() failed, ret=%d", ret);
        return ret;
    }
    for (auto it = doc->dict_begin(); it != doc->dict_end(); ++it)
        keys.push_back(it->key().c_str());
    return ZK_RET_OK;
}

// Collects the top-level keys whose value is a String equal to value byte for byte; nested
// dictionaries and values of other types never match. Plain text is stored as a String, so a key
// set to 5 through set_meta_attr matches value "5". The whole document comes from get_meta_all, so
// the cache may serve it.
int zk_object::find_meta_keys(std::vector<std::string>& keys, std::string& value,
                              vask::ResourcePool& rp) {
    vask::var::Dict* doc = nullptr;
    int ret = get_meta_all(&doc, rp);
    if (ret != ZK_RET_OK) {
        zk_log(16, "get_meta_all() of get_meta_keys() failed, ret=%d", ret);
        return ret;
    }
    for (auto it = doc->dict_begin(); it != doc->dict_end(); ++it) {
        const vask::var::IVar& v = it->value();
        if (v.is_string() && std::string(v.c_str(), v.c_str_len()) == value)
            keys.push_back(it->key().c_str());
    }
    return ZK_RET_OK;
}

}  // namespace zkwrapper
