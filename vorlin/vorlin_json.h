// The --data texts of the handlers that store a whole document.
#pragma once

#include <string>

#include "vask/ResourcePool.h"
#include "vask/var/Dict.h"

// The dictionary of the JSON text, made in `rp`; null when the text does not
// parse, and also when it parses to anything but an object: a node's
// document is always an object, so nothing else may be written.
vask::var::Dict* cli_parse_json_object(const std::string& text, vask::ResourcePool& rp);
