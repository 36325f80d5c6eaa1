// vdf-to-json and json-to-vdf: KeyValues files as JSON and back, without loss.

#include "kestrunectl/command_line.h"

#include "kestrune/base/error.h"
#include "kestrune/steam/keyvalues_json.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>
#include <unistd.h>

namespace kestrunectl {

namespace kv = kestrune::steam::keyvalues;

namespace {

constexpr const char* HELP = R"(KeyValues as JSON, and back.

  vdf-to-json [--binary] FILE     prints the tree of a text (or --binary) KeyValues file
  json-to-vdf [--binary] [FILE]   writes such JSON (FILE or standard input) as KeyValues

The JSON keeps everything a rewrite needs:
  - a block is an object, its keys in file order;
  - a block that holds the same key more than once is a list of [key, value] pairs
    instead, in file order, so no entry is lost;
  - text is a string; a binary 32-bit integer is a number;
  - a binary value of another type is a list of its type and its little-endian bytes in
    hex: ["float", "0000803f"], ["pointer", ...], ["color", ...], ["uint64", ...], ["int64", ...].
A binary file converted to JSON and back is byte-identical.
)";

// Text in as few writes as it comes in: a localconfig.vdf becomes megabytes of JSON, and a script
// reading the pipe should not wake up for every buffer's worth.
void write_stdout(std::string_view bytes) {
    std::cout.flush();
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw kestrune::Error(std::string("Could not write the output: ") + std::strerror(errno) + ".");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

int cmd_vdf_to_json(const Args& args) {
    const Parsed parsed = parse_args(args, {}, {"binary"});
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    const std::string& path = parsed.positional[0];
    const bool binary = parsed.has("binary");
    // A binary file becomes a tree of about twice its size first, and its JSON a little less
    // than twice; a text file is streamed and needs no room beside itself.
    const std::string bytes = read_input(path, binary ? 5 : 0);
    try {
        if (!binary) {
            kv::text_to_json(bytes, write_stdout);
            write_stdout("\n");
            return 0;
        }
        const kv::Block tree = kv::read_binary(bytes);
        std::string out;
        out.reserve(bytes.size() * 2);
        kv::append_json(out, tree);
        out.push_back('\n');
        write_stdout(out);
    } catch (const kv::ReadError& error) {
        throw kestrune::Error(path + " is not a valid KeyValues file (" + error.what() + ").");
    }
    return 0;
}

int cmd_json_to_vdf(const Args& args) {
    const Parsed parsed = parse_args(args, {}, {"binary"});
    if (parsed.positional.size() > 1) throw UsageError("expected at most one FILE");
    const std::string input = read_input(parsed.positional.empty() ? std::string() : parsed.positional[0]);
    const kv::Block tree = kv::from_json(input);
    write_stdout(parsed.has("binary") ? kv::write_binary(tree) : kv::write_text(tree));
    return 0;
}

const std::vector<Command>& keyvalues_commands() {
    static const std::vector<Command> commands = {
        {"vdf-to-json", cmd_vdf_to_json, "vdf-to-json [--binary] FILE", "a KeyValues file as JSON (--help for the form)", HELP},
        {"json-to-vdf", cmd_json_to_vdf, "json-to-vdf [--binary] [FILE]", "such JSON back to KeyValues, byte for byte", HELP},
    };
    return commands;
}

}  // namespace kestrunectl
