#pragma once

// Lutris's YAML files as the Lutris back-end reads and rewrites them. Internal to the
// lutris module: yaml-cpp is a private dependency of the core library, so nothing outside
// kestrune/lutris*.cpp includes this header.

#include "kestrune/base/json_truth.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::lutris {

struct YamlFile {
    bool exists = false;    // something is at the path
    bool readable = false;  // read and parsed as one document that is a mapping (or empty)
    bool writable = false;  // loaded for a rewrite, readable, and rewriting it keeps its data
    YAML::Node doc;         // always a mapping; empty when not readable
    std::string why;        // something is there but could not be read: the system's reason
};

// Loads a file. A missing, unreadable or invalid file, more than one document, or a
// document that is not a mapping gives an empty mapping that is not readable. Duplicate
// keys, complex keys and nesting deeper than any configuration needs make the file
// readable but not writable, since a rewrite could not keep what Lutris sees. Whether it is
// writable is worked out only `for_rewrite` (it costs writing the whole document out once),
// so a file loaded only to be read is never writable.
YamlFile load_yaml_file(const std::filesystem::path& path, bool for_rewrite = false);

// A file loaded only for its data: to_json of its document when it is readable and a mapping,
// otherwise an empty object, with load_yaml_file's lines about files it cannot read. Common
// files take one pass of the parser instead of the two a load takes.
nlohmann::ordered_json read_data(const std::filesystem::path& path);

// The data as Lutris's reader (PyYAML, YAML 1.1 rules) sees it: plain scalars resolve to
// booleans ("yes", "off", …), null, integers and floats; quoted scalars stay text.
nlohmann::ordered_json to_json(const YAML::Node& node);

// Python's truth value of a value, which is how Lutris tests its switches.
using kestrune::truthy;

// A section of a configuration as an object (empty when missing or not a mapping).
nlohmann::ordered_json section_of(const nlohmann::ordered_json& cfg, std::string_view section);

// Block-style text that PyYAML and yaml-cpp both load back to the same document: plain
// scalars stay plain, text that would otherwise read as another type is quoted, control
// characters and line breaks are escaped. Equal documents give equal text.
std::string emit_block(const YAML::Node& doc);

// A scalar node holding text (emitted quoted when it would not read back as text), and
// a plain true/false. Keys and values created any other way are emitted as text.
YAML::Node text_node(const std::string& text);
YAML::Node bool_node(bool value);

}  // namespace kestrune::lutris#include "kestrune/base/json_truth.h"

