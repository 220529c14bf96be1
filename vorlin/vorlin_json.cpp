/*
 * Bridges std::string texts and the object model's JSON writer and reader. The string builders
 * make their values in a local ResourcePool and write them through json_text. cli_json_line turns
 * a writer exception into false, and cli_parse_json_object turns a reader exception into null. The
 * dictionary it returns lives in the caller's pool and must not outlive it.
 */
#include "vorlin/vorlin_json.h"

#include "vask/AutoBuffer.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/String.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

// Dictionaries and strings are all the writer is given here, and it throws
// only on kinds it cannot write.
std::string json_text(const vask::var::IVar& value) {
    vask::AutoBuffer text(64);
    vask::var::JsonSerializer().serialize(value, text);
    return text.c_str();
}

}  // namespace

bool cli_json_line(const vask::var::IVar& value, std::string* text) {
    vask::AutoBuffer buffer(64);
    try {
        vask::var::JsonSerializer().serialize(value, buffer);
    } catch (const vask::Exception&) {
        return false;
    }
    *text = buffer.c_str();
    return true;
}

vask::var::Dict* cli_parse_json_object(const std::string& text, vask::ResourcePool& rp) {
    try {
        vask::var::IVar& parsed = vask::var::JsonDeserializer(rp).deserialize(text.c_str());
        if (!parsed.is_dict()) return nullptr;
        // The cast rests on the is_dict test just above.
        return static_cast<vask::var::Dict*>(&parsed);
    } catch (const vask::Exception&) {
        return nullptr;
    }
}

std::string cli_json_string_object(
    const std::vector<std::pair<std::string, std::string>>& members) {
    vask::ResourcePool rp;
    vask::var::Dict& object = rp.create<vask::var::Dict>();
    for (const auto& member : members)
        object.set(member.first.c_str(), rp.create<vask::var::String>(member.second.c_str()));
    return json_text(object);
}

std::string cli_json_string(const std::string& text) {
    vask::ResourcePool rp;
    return json_text(rp.create<vask::var::String>(text.c_str()));
}
