#include "vorlin/vorlin_json.h"

#include "vask/exception/vask_exception.h"
#include "vaskext/var/serializer/JsonDeserializer.h"

vask::var::Dict* cli_parse_json_object(const std::string& text, vask::ResourcePool& rp) {
    try {
        vask::var::IVar& parsed = vask::var::JsonDeserializer(rp).deserialize(text.c_str());
        if (!parsed.is_dict()) return nullptr;
        return static_cast<vask::var::Dict*>(&parsed);
    } catch (const vask::Exception&) {
        return nullptr;
    }
}
