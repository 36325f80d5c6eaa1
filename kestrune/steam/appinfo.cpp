// Steam's appinfo.vdf: finding one app's entry and reading its binary KeyValues.

#include "kestrune/steam/appinfo.h"

#include "kestrune/base/text.h"
#include "kestrune/steam/steam.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kestrune::steam::appinfo {

namespace kv = keyvalues;

namespace {

// Header of an entry after its app id and size: info state, last change, access token,
// SHA-1 of the text form, change number; the two newer forms add the SHA-1 of the binary data.
constexpr std::size_t ENTRY_HEADER_V27 = 4 + 4 + 8 + 20 + 4;
// The sums come to 40 and 60 bytes. The size stored with an entry includes this header, so the
// KeyValues take what is left.
constexpr std::size_t ENTRY_HEADER_V28 = ENTRY_HEADER_V27 + 20;
// Alternative end marker some binary KeyValues writers use.
constexpr std::uint8_t TYPE_END_ALT = 0x0B;

// Thrown wherever the bytes do not fit the format, however deep in the nesting; `read_app` turns
// it into an absent result, so it does not leave this file.
struct Fault {};

// Reads little-endian numbers and NUL-terminated texts from the bytes, refusing to run past
// `end`.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    // The lowest byte comes first: 28 44 56 07 gives 0x07564428. The cast to unsigned char keeps a
    // byte of 0x80 or more from being sign-extended over the higher bits. `size` must be at most
    // 8.
    std::uint64_t number(std::size_t size) {
        need(size);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += size;
        return value;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(number(1)); }

    std::string text() {
        const std::size_t nul = bytes_.find('\0', at_);
        // The search runs over all the bytes, so a NUL beyond `end_` is refused here; otherwise an
        // unterminated text would run on into the next entry.
        if (nul == std::string_view::npos || nul >= end_) throw Fault{};
        std::string out(bytes_.substr(at_, nul - at_));
        at_ = nul + 1;
        return out;
    }

    std::size_t position() const { return at_; }
    std::size_t size() const { return bytes_.size(); }
    void seek(std::uint64_t at) {
        // Compared in 64 bits before the cast, so a huge offset cannot be cut down to one that
        // looks valid. The very end is allowed; a read from there then fails.
        if (at > bytes_.size()) throw Fault{};
        at_ = static_cast<std::size_t>(at);
    }
    // Reads stop at `end` (an entry's last byte) until it is set back to the file's end.
    void limit(std::size_t end) { end_ = std::min(end, bytes_.size()); }

private:
    // Must stay declared before `end_`, whose initial value is taken from it.
    std::string_view bytes_;
    std::size_t at_ = 0;
    std::size_t end_ = bytes_.size();

    void need(std::size_t size) const {
        // `seek` may go past `end_`, so that is tested first; the unsigned subtraction would
        // otherwise wrap to a huge number and let the read through.
        if (at_ > end_ || end_ - at_ < size) throw Fault{};
    }
};

// Turns one entry's bytes into a tree of blocks. It holds a reference to the cursor and a pointer
// to the key table, so both must outlive it.
class EntryReader {
public:
    EntryReader(Cursor& in, const std::vector<std::string>* keys) : in_(in), keys_(keys) {}

    // Reads type, key and value in turn until an end marker, which has no key, and calls itself
    // for nested blocks. The depth limit keeps crafted nesting from using up the stack. Data that
    // stops before the marker throws, so no half-read block is returned.
    kv::Block block(int depth) {
        if (depth > kv::MAX_DEPTH) throw Fault{};
        kv::Block out;
        while (true) {
            const std::uint8_t type = in_.byte();
            if (type == kv::TYPE_END || type == TYPE_END_ALT) return out;
            std::string key = read_key();
            switch (type) {
                case kv::TYPE_BLOCK: out.append(std::move(key), block(depth + 1)); break;
                case kv::TYPE_TEXT: out.append(std::move(key), in_.text()); break;
                // The same 32 bits read as signed: 0xFFFFFFFF becomes -1.
                case kv::TYPE_INT32: out.append(std::move(key), static_cast<std::int32_t>(in_.u32())); break;
                default: {
                    const std::size_t size = kv::raw_size(type);
                    if (size == 0) throw Fault{};  // wide text and unknown types
                    // Values of other fixed sizes are kept as type and bits, without interpreting
                    // them.
                    out.append(std::move(key), kv::Raw{type, in_.number(size)});
                }
            }
        }
    }

private:
    Cursor& in_;
    const std::vector<std::string>* keys_;

    std::string read_key() {
        // Without a table the key is written out in place; with one, it is a 32-bit index into it.
        if (!keys_) return in_.text();
        const std::uint32_t index = in_.u32();
        if (index >= keys_->size()) throw Fault{};
        return (*keys_)[index];
    }
};

std::vector<std::string> key_table(Cursor& in, std::uint64_t offset) {
    in.seek(offset);
    const std::uint32_t count = in.u32();
    // Every name takes at least its NUL byte.
    if (count > in.size() - in.position()) throw Fault{};
    std::vector<std::string> keys;
    // The check above keeps this reservation in proportion to the file's size. The names' order
    // matters, as entries refer to them by position.
    keys.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) keys.push_back(in.text());
    return keys;
}

// Walks the entries from the start, jumping from header to header by their sizes, and parses only
// the one asked for. An unknown magic, the closing id 0 or an impossible size gives an absent
// result; running out of bytes throws `Fault`.
std::optional<kv::Block> find_app(std::string_view bytes, std::uint32_t app_id) {
    Cursor in(bytes);
    const std::uint32_t magic = in.u32();
    if (magic != MAGIC_V27 && magic != MAGIC_V28 && magic != MAGIC_V29) return std::nullopt;
    in.u32();  // universe
    std::vector<std::string> keys;
    if (magic == MAGIC_V29) {
        const std::uint64_t offset = in.number(8);
        // The key table lies elsewhere in the file, so the place where the entries begin is kept
        // and returned to once the names are read.
        const std::size_t entries = in.position();
        keys = key_table(in, offset);
        in.seek(entries);
    }
    const std::size_t header = magic == MAGIC_V27 ? ENTRY_HEADER_V27 : ENTRY_HEADER_V28;
    while (true) {
        const std::uint32_t id = in.u32();
        if (id == 0) return std::nullopt;
        const std::uint32_t size = in.u32();
        const std::size_t start = in.position();
        // Checked against the bytes left before `start + size` is formed, so `end` stays inside
        // the file. A size below the header's would put the start of the KeyValues past the
        // entry's end.
        if (size > in.size() - start || size < header) return std::nullopt;
        const std::size_t end = start + size;
        if (id != app_id) {
            in.seek(end);
            continue;
        }
        // With a 60-byte header, an entry of size 100 starting at 1000 has its KeyValues from 1060
        // up to 1100; the limit stops the parser there.
        in.seek(start + header);
        in.limit(end);
        EntryReader reader(in, magic == MAGIC_V29 ? &keys : nullptr);
        return reader.block(0);
    }
}

// The file's bytes, mapped rather than read: it is often hundreds of megabytes, and only the
// entry headers and one entry are looked at.
class MappedFile {
public:
    // Any failure leaves `data_` null, which shows as empty bytes rather than an error. Empty
    // files are left out because a mapping of length 0 is refused. The descriptor can be closed at
    // once, since the mapping does not depend on it.
    explicit MappedFile(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                data_ = mapped;
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(data_, size_);
    }
    // A copy would unmap the same memory a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The view is valid only as long as this object lives.
    std::string_view bytes() const { return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view(); }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// Takes the app id from the entry's key when that is a number, such as "730", and otherwise from
// the named field inside the entry.
std::string key_or_text(const kv::Entry& entry, std::string_view field) {
    if (base::text::all_digits(entry.key)) return entry.key;
    return ci_get_text(&entry.value, field);
}

}  // namespace

fs::path appinfo_path(const fs::path& root) { return root / "appcache" / "appinfo.vdf"; }

std::optional<kv::Block> read_app(std::string_view bytes, std::uint32_t app_id) {
    try {
        // Bytes too short for even the magic, such as those of a file that could not be mapped,
        // end here as a `Fault` and so as absent.
        return find_app(bytes, app_id);
    } catch (const Fault&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory on a hostile size, for one
    }
}

ValveMapping valve_mapping(const kv::Block& manifest) {
    ValveMapping out;
    const kv::Value* extended = ci_get_path(manifest, {"appinfo", "extended"});
    if (const kv::Block* apps = ci_get(extended, "app_mappings") ? ci_get(extended, "app_mappings")->as_block() : nullptr) {
        for (const auto& entry : *apps) {
            if (!entry.value.is_block()) continue;
            const std::string app = key_or_text(entry, "appid");
            std::string tool = ci_get_text(&entry.value, "tool");
            // An entry lacking either half is skipped. `emplace` keeps the first of two entries
            // for the same app.
            if (!app.empty() && !tool.empty()) out.tools.emplace(app, std::move(tool));
        }
    }
    if (const kv::Block* tools = ci_get(extended, "compat_tools") ? ci_get(extended, "compat_tools")->as_block() : nullptr) {
        for (const auto& entry : *tools) {
            if (!entry.value.is_block()) continue;
            std::string name = ci_get_text(&entry.value, "display_name");
            // The entry's key is the internal tool name, the same kind of name that `tools` holds
            // as its values, so a display name can be looked up from there.
            if (!name.empty()) out.names.emplace(entry.key, std::move(name));
        }
    }
    return out;
}

ValveMapping read_valve_mapping(const fs::path& root) {
    // A named local, so the mapping stays in place while `read_app` goes through its bytes.
    const MappedFile file(appinfo_path(root));
    const auto manifest = read_app(file.bytes(), STEAM_PLAY_MANIFEST);
    return manifest ? valve_mapping(*manifest) : ValveMapping{};
}

}  // namespace kestrune::steam::appinfo
