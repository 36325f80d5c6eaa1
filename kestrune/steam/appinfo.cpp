// Steam's appinfo.vdf: finding one app's entry and reading its binary KeyValues.

#include "kestrune/steam/appinfo.h"

#include "kestrune/base/text.h"
#include "kestrune/steam/steam.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace kestrune::steam::appinfo {

namespace kv = keyvalues;

namespace {

// Header of an entry after its app id and size: info state, last change, access token,
// SHA-1 of the text form, change number; the two newer forms add the SHA-1 of the binary data.
constexpr std::size_t ENTRY_HEADER_V27 = 4 + 4 + 8 + 20 + 4;
constexpr std::size_t ENTRY_HEADER_V28 = ENTRY_HEADER_V27 + 20;
// Alternative end marker some binary KeyValues writers use.
constexpr std::uint8_t TYPE_END_ALT = 0x0B;

struct Fault {};

class Stream {
public:
    explicit Stream(std::istream& in) : in_(in) {}

    std::uint64_t number(std::size_t size) {
        char bytes[8] = {};
        if (!in_.read(bytes, static_cast<std::streamsize>(size))) throw Fault{};
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        return value;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }

    std::uint8_t byte() {
        const int c = in_.get();
        if (c == std::char_traits<char>::eof()) throw Fault{};
        return static_cast<std::uint8_t>(c);
    }

    // A NUL-terminated text of at most `limit` bytes.
    std::string text(std::size_t limit) {
        std::string out;
        while (true) {
            const std::uint8_t c = byte();
            if (c == 0) return out;
            if (out.size() >= limit) throw Fault{};
            out.push_back(static_cast<char>(c));
        }
    }

    std::uint64_t position() {
        const auto at = in_.tellg();
        if (at < 0) throw Fault{};
        return static_cast<std::uint64_t>(at);
    }
    void seek(std::uint64_t at) {
        in_.clear();
        if (!in_.seekg(static_cast<std::streamoff>(at))) throw Fault{};
    }
    std::uint64_t size() {
        const auto here = in_.tellg();
        in_.seekg(0, std::ios::end);
        const auto end = in_.tellg();
        in_.seekg(here);
        if (here < 0 || end < 0) throw Fault{};
        return static_cast<std::uint64_t>(end);
    }

private:
    std::istream& in_;
};

class EntryReader {
public:
    EntryReader(Stream& in, const std::vector<std::string>* keys, std::uint64_t end) : in_(in), keys_(keys), end_(end) {}

    kv::Block block(int depth) {
        if (depth > kv::MAX_DEPTH) throw Fault{};
        kv::Block out;
        while (true) {
            check_inside();
            const std::uint8_t type = in_.byte();
            if (type == kv::TYPE_END || type == TYPE_END_ALT) return out;
            std::string key = read_key();
            switch (type) {
                case kv::TYPE_BLOCK: out.append(std::move(key), block(depth + 1)); break;
                case kv::TYPE_TEXT: out.append(std::move(key), in_.text(left())); break;
                case kv::TYPE_INT32: out.append(std::move(key), static_cast<std::int32_t>(in_.u32())); break;
                default: {
                    const std::size_t size = kv::raw_size(type);
                    if (size == 0) throw Fault{};  // wide text and unknown types
                    out.append(std::move(key), kv::Raw{type, in_.number(size)});
                }
            }
        }
    }

private:
    Stream& in_;
    const std::vector<std::string>* keys_;
    std::uint64_t end_;

    std::size_t left() {
        const std::uint64_t at = in_.position();
        if (at >= end_) throw Fault{};
        return static_cast<std::size_t>(end_ - at);
    }
    void check_inside() { (void)left(); }

    std::string read_key() {
        if (!keys_) return in_.text(left());
        const std::uint32_t index = in_.u32();
        if (index >= keys_->size()) throw Fault{};
        return (*keys_)[index];
    }
};

std::vector<std::string> key_table(Stream& in, std::uint64_t offset, std::uint64_t file_size) {
    if (offset >= file_size) throw Fault{};
    in.seek(offset);
    const std::uint32_t count = in.u32();
    // Every name takes at least its NUL byte.
    if (count > file_size - offset) throw Fault{};
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) keys.push_back(in.text(static_cast<std::size_t>(file_size - offset)));
    return keys;
}

std::optional<kv::Block> find_app(std::istream& data, std::uint32_t app_id) {
    Stream in(data);
    const std::uint64_t file_size = in.size();
    const std::uint32_t magic = in.u32();
    if (magic != MAGIC_V27 && magic != MAGIC_V28 && magic != MAGIC_V29) return std::nullopt;
    in.u32();  // universe
    std::vector<std::string> keys;
    if (magic == MAGIC_V29) {
        const std::uint64_t offset = in.number(8);
        const std::uint64_t entries = in.position();
        keys = key_table(in, offset, file_size);
        in.seek(entries);
    }
    const std::size_t header = magic == MAGIC_V27 ? ENTRY_HEADER_V27 : ENTRY_HEADER_V28;
    while (true) {
        const std::uint32_t id = in.u32();
        if (id == 0) return std::nullopt;
        const std::uint32_t size = in.u32();
        const std::uint64_t start = in.position();
        const std::uint64_t end = start + size;
        if (end > file_size || size < header) return std::nullopt;
        if (id != app_id) {
            in.seek(end);
            continue;
        }
        in.seek(start + header);
        EntryReader reader(in, magic == MAGIC_V29 ? &keys : nullptr, end);
        return reader.block(0);
    }
}

std::string key_or_text(const kv::Entry& entry, std::string_view field) {
    if (base::text::all_digits(entry.key)) return entry.key;
    return ci_get_text(&entry.value, field);
}

}  // namespace

fs::path appinfo_path(const fs::path& root) { return root / "appcache" / "appinfo.vdf"; }

std::optional<kv::Block> read_app(std::istream& data, std::uint32_t app_id) {
    try {
        return find_app(data, app_id);
    } catch (const Fault&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory on a hostile size, for one
    }
}

std::optional<kv::Block> read_app(std::string_view bytes, std::uint32_t app_id) {
    std::istringstream in{std::string(bytes)};
    return read_app(in, app_id);
}

ValveMapping valve_mapping(const kv::Block& manifest) {
    ValveMapping out;
    const kv::Value* extended = ci_get_path(manifest, {"appinfo", "extended"});
    if (const kv::Block* apps = ci_get(extended, "app_mappings") ? ci_get(extended, "app_mappings")->as_block() : nullptr) {
        for (const auto& entry : *apps) {
            if (!entry.value.is_block()) continue;
            const std::string app = key_or_text(entry, "appid");
            std::string tool = ci_get_text(&entry.value, "tool");
            if (!app.empty() && !tool.empty()) out.tools.emplace(app, std::move(tool));
        }
    }
    if (const kv::Block* tools = ci_get(extended, "compat_tools") ? ci_get(extended, "compat_tools")->as_block() : nullptr) {
        for (const auto& entry : *tools) {
            if (!entry.value.is_block()) continue;
            std::string name = ci_get_text(&entry.value, "display_name");
            if (!name.empty()) out.names.emplace(entry.key, std::move(name));
        }
    }
    return out;
}

ValveMapping read_valve_mapping(const fs::path& root) {
    std::ifstream in(appinfo_path(root), std::ios::binary);
    if (!in) return {};
    const auto manifest = read_app(in, STEAM_PLAY_MANIFEST);
    return manifest ? valve_mapping(*manifest) : ValveMapping{};
}

}  // namespace kestrune::steam::appinfo
