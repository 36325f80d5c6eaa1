#pragma once

#include "kestrune/steam/keyvalues.h"

#include <filesystem>
#include <initializer_list>
#include <string_view>

// Small helpers shared by the writers into Steam's KeyValues files.
namespace kestrune::steam {

// The child block found by key ignoring case (exact spelling first, else the first key in
// file order). A value that is not a block is replaced by an empty block; a missing key is
// appended as an empty block with exactly the spelling of `key`.
keyvalues::Block& child_block(keyvalues::Block& parent, std::string_view key);

// Sets `value` under every spelling of `key` (ignoring case) in `block`, so Steam sees it
// whichever copy it reads; appends `key` with exactly this spelling when there is none.
void set_every_spelling(keyvalues::Block& block, std::string_view key, const std::string& value);

// child_block applied along a chain of keys.
keyvalues::Block& child_block_path(keyvalues::Block& node, std::initializer_list<std::string_view> keys);

enum class Form { text, binary };

// A file about to be rewritten, parsed in `form`; the caller holds its lock (files::FileLock)
// and knows it exists. Throws kestrune::Error "Could not read {path}: {what is wrong}." when
// it cannot be read or parsed.
keyvalues::Block load_for_rewrite(const std::filesystem::path& path, Form form);

}  // namespace kestrune::steam
