#pragma once

#include "kestrune/steam/keyvalues.h"

#include <functional>
#include <string>
#include <string_view>

// KeyValues trees as JSON and back, without loss, for kestrunectl's vdf-to-json and
// json-to-vdf:
//   - a block is an object, its keys in file order;
//   - a block that holds the same key more than once is a list of [key, value] pairs instead;
//   - text is a string, a binary 32-bit integer a number;
//   - a binary value of another type is [type name, little-endian bytes in hex], for example
//     ["float", "0000803f"].
namespace kestrune::steam::keyvalues {

// Appends `tree` as JSON indented by 2, without a final newline. Text that is not valid UTF-8
// is written with U+FFFD in place of each broken sequence, as nlohmann::json's dump with its
// `replace` error handler writes it, so the output is what scripts have always seen. Written
// straight from the tree: a JSON document of a 5 MB localconfig.vdf costs far more to build
// than the file costs to parse.
void append_json(std::string& out, const Block& tree);

// The same JSON for a text KeyValues file, written without building its tree: the file is
// walked twice, first for the shape of every block, then for the output, which `write` is
// handed in pieces in order. Needs little memory beside the file, however large it is.
// Throws ReadError exactly as read_text does, before anything is written.
void text_to_json(std::string_view contents, const std::function<void(std::string_view)>& write);

// Reads such JSON back into a tree. Parsed as a stream into a light ordered tree, so a block
// of ten thousand keys costs no more per key than a small one. A key repeated within one
// JSON object keeps its first place and takes the last value. Throws kestrune::Error: "The
// input is not valid JSON: ..." or "The JSON does not describe KeyValues: ...".
Block from_json(std::string_view json);

}  // namespace kestrune::steam::keyvalues
