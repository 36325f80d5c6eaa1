/*
 * Builds the bytes of Steam's binary app list from trees held in memory, so that a reader can be
 * tested on each file form without a real Steam install. Each app's header and tree are first
 * written to a buffer of their own, because the byte count stands in front of them. One writer
 * serves all apps, since the newest form replaces key names with numbers into a single table at
 * the end of the file. That table can be written only after the last tree.
 */
#include "support/appinfo_writer.h"

#include "support/temp_dir.h"

#include <map>

namespace testing_support {

namespace kv = kestrune::steam::keyvalues;

namespace {

// Writes the lowest byte first, whatever the machine's own byte order: 0x07564427 in 4 bytes
// becomes 27 44 56 07. Bytes above the given size are dropped.
void put_number(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Keeps the key names seen so far, so one object must write all the trees of a file. A second one
// would start again at number 0.
class Writer {
public:
    explicit Writer(bool key_table) : key_table_(key_table) {}

    // Each value is written as type byte, key, then content, in the tree's order. Nested blocks
    // recurse, and each level, the outermost too, ends with its own end byte.
    void block(std::string& out, const kv::Block& tree) {
        for (const auto& entry : tree) {
            if (const kv::Block* child = entry.value.as_block()) {
                out.push_back(static_cast<char>(kv::TYPE_BLOCK));
                key(out, entry.key);
                block(out, *child);
            } else if (const std::string* text = entry.value.as_text()) {
                out.push_back(static_cast<char>(kv::TYPE_TEXT));
                key(out, entry.key);
                out += *text;
                out.push_back('\0');
            } else if (const std::int32_t* number = entry.value.as_int()) {
                out.push_back(static_cast<char>(kv::TYPE_INT32));
                key(out, entry.key);
                // Taken as unsigned first, so a negative number keeps its bit pattern: -1 becomes
                // FF FF FF FF.
                put_number(out, static_cast<std::uint32_t>(*number), 4);
            } else if (const kv::Raw* raw = entry.value.as_raw()) {
                out.push_back(static_cast<char>(raw->type));
                key(out, entry.key);
                put_number(out, raw->bits, kv::raw_size(raw->type));
            }
        }
        out.push_back(static_cast<char>(kv::TYPE_END));
    }

    // The count comes first, then the names in order of first use, each ended by a zero byte. A
    // name's position here is the number that stands for it in the trees.
    std::string table() const {
        std::string out;
        put_number(out, names_.size(), 4);
        for (const auto& name : names_) {
            out += name;
            out.push_back('\0');
        }
        return out;
    }

private:
    bool key_table_;
    std::vector<std::string> names_;
    std::map<std::string, std::uint32_t> index_;

    void key(std::string& out, const std::string& name) {
        if (!key_table_) {
            out += name;
            out.push_back('\0');
            return;
        }
        // A new name gets the current table length as its number, and a known one keeps its own.
        // The first key of the first tree is 0, the next different one 1.
        const auto [slot, added] = index_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
        if (added) names_.push_back(name);
        put_number(out, slot->second, 4);
    }
};

}  // namespace

std::string appinfo_bytes(int version, const std::vector<AppInfoEntry>& apps) {
    const std::uint32_t magic = version == 27 ? 0x07564427 : version == 28 ? 0x07564428 : 0x07564429;
    Writer writer(version == 29);
    std::string entries;
    for (const auto& app : apps) {
        std::string body;
        put_number(body, 2, 4);                      // info state
        put_number(body, 1700000000, 4);             // last change
        put_number(body, 0, 8);                      // access token
        body += std::string(20, '\x11');             // SHA-1 of the text form
        put_number(body, 20000000 + app.app_id, 4);  // change number
        if (version >= 28) body += std::string(20, '\x22');
        writer.block(body, app.tree);
        put_number(entries, app.app_id, 4);
        // Counts everything after this field: 40 header bytes, or 60 from version 28 on, plus the
        // tree.
        put_number(entries, body.size(), 4);
        entries += body;
    }
    put_number(entries, 0, 4);  // the end of the entries

    std::string out;
    put_number(out, magic, 4);
    put_number(out, 1, 4);  // universe: public
    if (version == 29) {
        // The offset is counted from the start of the file: 4 bytes of magic, 4 of universe and 8
        // for this field make 16. With no apps the table starts at 20, after the closing zero.
        const std::uint64_t table_at = 16 + entries.size();
        put_number(out, table_at, 8);
        out += entries;
        out += writer.table();
    } else {
        out += entries;
    }
    return out;
}

void write_appinfo(const std::filesystem::path& root, int version, const std::vector<AppInfoEntry>& apps) {
    write_file(root / "appcache" / "appinfo.vdf", appinfo_bytes(version, apps));
}

kv::Block steam_play_manifest(const std::vector<std::pair<std::string, std::string>>& mappings,
                              const std::vector<std::pair<std::string, std::string>>& tools) {
    kv::Block app_mappings;
    for (const auto& [app, tool] : mappings) {
        kv::Block entry;
        entry.append("appid", app);
        entry.append("tool", tool);
        entry.append("config", "");
        entry.append("comment", "forced by Valve");
        // The app id is both the key of the entry and a text value inside it. The block is moved,
        // as it is not used again.
        app_mappings.append(app, std::move(entry));
    }
    kv::Block compat_tools;
    for (const auto& [tool, name] : tools) {
        kv::Block entry;
        entry.append("display_name", name);
        // All the tools get the same id, so a test can tell them apart by key or display name, but
        // not by this number.
        entry.append("appid", std::int32_t{1493710});
        entry.append("from_oslist", "windows");
        compat_tools.append(tool, std::move(entry));
    }
    kv::Block extended;
    extended.append("app_mappings", std::move(app_mappings));
    extended.append("compat_tools", std::move(compat_tools));
    kv::Block common;
    common.append("name", "Steam Play 2.0 Manifests");
    common.append("gameid", kv::Raw{kv::TYPE_UINT64, 891390});
    kv::Block info;
    info.append("appid", std::int32_t{891390});
    info.append("common", std::move(common));
    info.append("extended", std::move(extended));
    kv::Block tree;
    tree.append("appinfo", std::move(info));
    return tree;
}

}  // namespace testing_support
