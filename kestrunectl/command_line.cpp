/*
 * Runs a command and supplies the argument parsing, input reading and JSON printing that commands
 * share. run_command answers a help request before the command starts; otherwise it calls the
 * command and turns exceptions into messages and exit statuses, so the helpers here simply throw.
 * Input is read whole into one string, and a caller that will build a large tree from it can have
 * the heap readied before that string is allocated.
 */
#include "kestrunectl/command_line.h"

#include "kestrune/base/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrunectl {

// The scan does not know which options take values, so `--count --help` counts as a request for
// help. After "--" the word is an ordinary operand.
bool asks_for_help(const Args& args) {
    for (const auto& word : args) {
        if (word == "--") return false;
        if (word == "--help" || word == "-h") return true;
    }
    return false;
}

void print_command_help(const Command& command) {
    std::cout << "usage: kestrunectl " << command.synopsis << "\n\n" << command.summary << ".\n";
    if (command.details) std::cout << '\n' << command.details;
}

int run_command(const Command& command, const Args& args) {
    if (asks_for_help(args)) {
        print_command_help(command);
        return 0;
    }
    // UsageError and LauncherRunning are std::exceptions too, so their handlers must stand before
    // the general one, which would otherwise catch them and return 1.
    try {
        return command.run(args);
    } catch (const UsageError& error) {
        std::cerr << "kestrunectl: " << error.what() << "\nusage: kestrunectl " << command.synopsis << '\n';
        return 2;
    } catch (const LauncherRunning& refused) {
        std::cerr << "kestrunectl: " << refused.what() << '\n';
        return 3;
    } catch (const std::exception& error) {
        std::cerr << "kestrunectl: " << error.what() << '\n';
        return 1;
    }
}

void print_json(const Json& value) {
    // By default `dump` throws on text that is not valid UTF-8. With `replace` the bad bytes
    // become the replacement character and the rest still prints.
    std::cout << value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

// No line break is written after a record, because only the next call knows whether a comma
// follows. A first record {"a": 1} prints "[", then the object indented by two spaces; a second
// call continues with ",".
void JsonListPrinter::add(const Json& record) {
    std::string text = record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // One level deeper than on its own. Strings are dumped with their line breaks escaped,
    // so every raw line break starts a line of the layout.
    std::string indented;
    indented.reserve(text.size() + text.size() / 8);
    indented += first_ ? "[\n  " : ",\n  ";
    for (const char c : text) {
        indented.push_back(c);
        if (c == '\n') indented += "  ";
    }
    first_ = false;
    std::cout << indented;
}

// `first_` is still true only if nothing was added. It is not reset here, so a printer serves one
// list.
void JsonListPrinter::finish() { std::cout << (first_ ? "[]\n" : "\n]\n"); }

namespace {

// Reads `fd` to its end in as few calls as its size allows. Any kind of file: a script may
// hand over a pipe, as in `vdf-to-json <(zcat localconfig.vdf.gz)`.
std::optional<std::string> read_all(int fd, std::size_t heap_factor) {
    std::string data;
    struct stat st {};
    // Pipes, and files that report a size of 0, count as unsized and are read through the growing
    // buffer.
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    // Has to come before the resize below so that the file's own buffer can use the readied heap
    // too. The added 1 stands for that buffer: 2 MB with a factor of 5 asks for 12 MB.
    if (sized && heap_factor) prepare_heap(static_cast<std::size_t>(st.st_size) * (heap_factor + 1));
    // The spare byte leaves room for the read that reports the end of the file. Without it a full
    // buffer would be doubled just to learn that nothing follows.
    data.resize(sized ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16);
    std::size_t used = 0;
    while (true) {
        // A full buffer must grow first: a read of length 0 returns 0, which the loop would take
        // for the end of the input.
        if (used == data.size()) data.resize(data.size() * 2);
        const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    // Cuts off the unused tail, including the spare byte and whatever a file that shrank meanwhile
    // did not fill.
    data.resize(used);
    return data;
}

}  // namespace

std::string read_input(const std::string& path, std::size_t heap_factor) {
    if (path.empty() || path == "-") {
        auto data = read_all(STDIN_FILENO, heap_factor);
        if (!data) throw kestrune::Error("Could not read the standard input.");
        return std::move(*data);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw kestrune::Error("Could not read " + path + ".");
    // The result is checked only after the descriptor is closed, so a failed read closes it as
    // well.
    auto data = read_all(fd, heap_factor);
    ::close(fd);
    if (!data) throw kestrune::Error("Could not read " + path + ".");
    return std::move(*data);
}

void prepare_heap(std::size_t bytes) {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || bytes < (std::size_t{1} << 20)) return;
    // Kept on the heap and kept there after the free below, so the tree and the output
    // reuse these pages rather than fresh ones.
    // The allocator refuses a threshold past its own ceiling (32 MB on 64-bit systems); a block
    // that large would be mapped, zeroed and unmapped again without ever serving the tree.
    if (::mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes + (1 << 20), 1 << 30))) == 0) return;
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * bytes, 1 << 30)));
    char* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return;
    // madvise needs a page-aligned start, so the range is rounded inwards to whole pages inside
    // the block. With 4096-byte pages, a block of 1048576 bytes at 10000 gives 12288 to 1056768.
    // The mask relies on the page size being a power of two.
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + static_cast<std::uintptr_t>(page) - 1) & ~(static_cast<std::uintptr_t>(page) - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(static_cast<std::uintptr_t>(page) - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
    std::free(block);
}

bool Parsed::has(const std::string& name) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

// The first match wins, so `--count 2 --count 5` gives "2". A flag that is present gives "", not
// the fallback.
std::string Parsed::value(const std::string& name, const std::string& fallback) const {
    for (const auto& [key, val] : options) {
        if (key == name) return val;
    }
    return fallback;
}

Parsed parse_args(const Args& args, const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
    auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    Parsed parsed;
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (!options_ended && word == "--") {
            options_ended = true;
        } else if (!options_ended && word.size() > 2 && word.starts_with("--")) {
            // The name is matched whole, so `--count=3` is an unknown option. Words with a single
            // dash never get here; "-" stays positional, which lets read_input take it as standard
            // input.
            const std::string name = word.substr(2);
            if (listed(valued, name)) {
                if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
                // The next word is taken as it stands, even if it starts with "--", and the
                // increment keeps the loop from parsing it again.
                parsed.options.emplace_back(name, args[++i]);
            } else if (listed(flags, name)) {
                parsed.options.emplace_back(name, "");
            } else {
                throw UsageError("unknown option " + word);
            }
        } else {
            parsed.positional.push_back(word);
        }
    }
    return parsed;
}

}  // namespace kestrunectl
