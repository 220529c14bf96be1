// The JSON texts of the handlers: --data documents read into values,
// documents and values built from option texts, and the one-line form of a
// document read. Option texts always go through the JSON writer, so that a
// quote, brace or backslash in them stays inside its string and can never
// change a document's shape.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vask/ResourcePool.h"
#include "vask/var/Dict.h"

// The dictionary of the JSON text, made in `rp`; null when the text does not
// parse, and also when it parses to anything but an object: a node's
// document is always an object, so nothing else may be written.
vask::var::Dict* cli_parse_json_object(const std::string& text, vask::ResourcePool& rp);

// One JSON object of string members, in compact text (the writer orders the
// members by name).
std::string cli_json_string_object(const std::vector<std::pair<std::string, std::string>>& members);

// `text` as one JSON string, quotes included. The object model parses a
// value text that starts with a quote, so this stores `text` as a plain
// string whatever it holds.
std::string cli_json_string(const std::string& text);

// `value` as one line of compact JSON in `*text`: true, or false when the
// writer cannot write one of its kinds.
bool cli_json_line(const vask::var::IVar& value, std::string* text);
