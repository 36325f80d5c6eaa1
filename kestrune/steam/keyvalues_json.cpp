// KeyValues trees as JSON text and back.

#include "kestrune/steam/keyvalues_json.h"
#include "kestrune/steam/keyvalues_text_walk.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrune::steam::keyvalues {

namespace {

// Writes KeyValues trees as JSON, does the same for text files without building a tree, and reads
// such JSON back. append_block and append_value recurse over a finished tree. text_to_json walks
// the text twice instead: ShapeSink records for each block whether it is empty or repeats a key,
// and JsonSink takes those shapes in the same opening order, so its layout has to stay in step
// with append_block. In the other direction NodeBuilder turns parser events into a Node tree,
// which block_from and value_from then move into a Block. The names in this table serve both
// directions.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 5> RAW_TYPES = {{
    {TYPE_FLOAT, "float"},
    {TYPE_POINTER, "pointer"},
    {TYPE_COLOR, "color"},
    {TYPE_UINT64, "uint64"},
    {TYPE_INT64, "int64"},
}};

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// ---- Writer ------------------------------------------------------------------------------

// Bytes copied as they are: printable ASCII other than the quote and the backslash.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    // The range takes in 0x7F as well: JSON requires escapes just for the quote, the backslash and
    // bytes below 0x20.
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// How a UTF-8 sequence starting with `lead` goes on: the number of continuation bytes and
// the range the first of them must lie in (the later ones lie in 0x80-0xBF). Ranges narrower
// than that keep out overlong forms, surrogates and code points past U+10FFFF. Zero
// continuation bytes: `lead` cannot start a sequence.
struct Sequence {
    int continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Sequence sequence_after(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    // Must come before the 0xE1-0xEF test, which also covers 0xED. Otherwise an encoded surrogate
    // such as ED A0 80 would pass as well formed.
    if (lead == 0xED) return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {2};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3};
    if (lead == 0xF4) return {3, 0x80, 0x8F};
    return {};
}

// `text` as a JSON string. A broken UTF-8 sequence becomes one U+FFFD: the bytes of an
// unfinished sequence are dropped and the byte that broke it is looked at again as the start
// of what follows, exactly as nlohmann::json's dump does with its `replace` handler.
void append_string(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    out.push_back('"');
    std::size_t i = 0;
    while (i < size) {
        // Plain bytes are copied as one run, so ordinary text costs a single append. The loop
        // stops at a byte that needs an escape or a UTF-8 check.
        const std::size_t run = i;
        while (i < size && PLAIN[bytes[i]]) ++i;
        out.append(text.data() + run, i - run);
        if (i == size) break;
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default: {
                    const char escaped[] = {'\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 0x0F]};
                    out.append(escaped, sizeof escaped);
                }
            }
            ++i;
            continue;
        }
        const Sequence sequence = sequence_after(c);
        if (sequence.continuation == 0) {
            out += REPLACEMENT;
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool broken = false;
        for (int k = 0; k < sequence.continuation; ++k, ++next) {
            // Text that stops in the middle of a sequence counts as broken; next then equals size
            // and the outer loop ends.
            if (next == size) {
                broken = true;
                break;
            }
            const unsigned char low = k == 0 ? sequence.low : 0x80;
            const unsigned char high = k == 0 ? sequence.high : 0xBF;
            if (bytes[next] < low || bytes[next] > high) {
                broken = true;
                break;
            }
        }
        if (broken) {
            out += REPLACEMENT;
        } else {
            out.append(text.data() + i, next - i);
        }
        // After a good sequence next is just past it; after a broken one it is at the byte that
        // did not fit. E2 82 41 gives one U+FFFD and then the letter A. Since next is at least i +
        // 1, the loop moves on even when the first continuation byte fails.
        i = next;
    }
    out.push_back('"');
}

void append_indent(std::string& out, std::size_t indent) { out.append(indent, ' '); }

void append_raw(std::string& out, const Raw& raw, std::size_t indent) {
    std::string_view name;
    for (const auto& [type, type_name] : RAW_TYPES) {
        if (type == raw.type) name = type_name;
    }
    if (name.empty()) throw Error("A value of an unknown type cannot be shown.");
    out += "[\n";
    append_indent(out, indent + 2);
    append_string(out, name);
    out += ",\n";
    append_indent(out, indent + 2);
    out.push_back('"');
    // Lowest byte first, each with its high digit first, so the bits 0x3F800000 of a float come
    // out as 0000803f.
    for (std::size_t i = 0; i < raw_size(raw.type); ++i) {
        const auto byte = static_cast<unsigned>((raw.bits >> (8 * i)) & 0xFF);
        out.push_back(HEX_DIGITS[byte >> 4]);
        out.push_back(HEX_DIGITS[byte & 0x0F]);
    }
    out += "\"\n";
    append_indent(out, indent);
    out.push_back(']');
}

bool has_duplicate_keys(const Block& block) {
    // Most blocks hold a handful of keys, where comparing each pair beats hashing.
    constexpr std::size_t SMALL = 12;
    // At 12 keys this is at most 66 comparisons, with nothing allocated.
    if (block.size() <= SMALL) {
        for (auto a = block.begin(); a != block.end(); ++a) {
            for (auto b = a + 1; b != block.end(); ++b) {
                if (a->key == b->key) return true;
            }
        }
        return false;
    }
    // The views point at the keys inside the block, which does not change while the set exists.
    std::unordered_set<std::string_view> seen;
    seen.reserve(block.size());
    for (const auto& entry : block) {
        if (!seen.insert(entry.key).second) return true;
    }
    return false;
}

void append_block(std::string& out, const Block& block, std::size_t indent);

void append_value(std::string& out, const Value& value, std::size_t indent) {
    if (const auto* text = value.as_text()) {
        append_string(out, *text);
    } else if (const auto* number = value.as_int()) {
        // The longest 32-bit value, -2147483648, takes 11 characters, so to_chars cannot run out
        // of room here.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
        out.append(digits, end);
    } else if (const auto* block = value.as_block()) {
        append_block(out, *block, indent);
    } else {
        append_raw(out, *value.as_raw(), indent);
    }
}

void append_block(std::string& out, const Block& block, std::size_t indent) {
    // An empty block must be an object, because block_from refuses an empty list.
    if (block.empty()) {
        out += "{}";
        return;
    }
    // One repeated key switches the whole block to pairs, since a JSON object would keep a single
    // value for that key.
    const bool pairs = has_duplicate_keys(block);
    out += pairs ? "[\n" : "{\n";
    bool first = true;
    for (const auto& entry : block) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, indent + 2);
        if (pairs) {
            out += "[\n";
            append_indent(out, indent + 4);
            append_string(out, entry.key);
            out += ",\n";
            append_indent(out, indent + 4);
            // The value gets its own column as indent, so that a nested block closes its bracket
            // there: four deeper than this block in a pair, two deeper in an object.
            append_value(out, entry.value, indent + 4);
            out.push_back('\n');
            append_indent(out, indent + 2);
            out.push_back(']');
        } else {
            append_string(out, entry.key);
            out += ": ";
            append_value(out, entry.value, indent + 2);
        }
    }
    out.push_back('\n');
    append_indent(out, indent);
    out.push_back(pairs ? ']' : '}');
}

// ---- Streaming a text file ---------------------------------------------------------------

// Whether each block of a text file is empty and whether it repeats a key: what the JSON of a
// block needs before its first entry is written. Blocks are numbered in the order they open.
struct BlockShape {
    bool empty = true;
    bool repeats_key = false;
};

// First walk: the shape of every block. Only the keys of the blocks still open are held.
class ShapeSink {
public:
    // Opens the root as block 0, which no entry of the text announces. JsonSink's constructor does
    // the same, and this keeps the numbering of both walks aligned.
    ShapeSink() { open(); }

    std::string& key() { return key_; }
    void drop_key() {}
    std::string& text() { return text_; }
    void text_read() { add_key(); }
    std::size_t open() {
        // The key that names the new block belongs to its parent, so it is recorded before depth_
        // moves on. At depth 0 there is no parent, which happens for the root.
        if (depth_ > 0) add_key();
        const std::size_t index = shapes.size();
        shapes.emplace_back();
        // A Level is kept after its block closes and is reused by the next block at that depth. It
        // therefore has to be cleared below, or a sibling would inherit the old keys.
        if (levels_.size() <= depth_) levels_.emplace_back();
        Level& level = levels_[depth_++];
        level.index = index;
        level.keys.clear();
        level.seen.clear();
        return index;
    }
    void close(std::size_t) { --depth_; }

    std::vector<BlockShape> shapes;

private:
    // Few keys are compared pair by pair; past that they are hashed.
    static constexpr std::size_t SMALL = 12;

    struct Level {
        std::size_t index = 0;
        std::vector<std::string> keys;
        std::unordered_set<std::string> seen;
    };

    std::string key_;
    std::string text_;
    std::vector<Level> levels_;
    // The number of open blocks. Levels at or past this index are spares waiting for reuse.
    std::size_t depth_ = 0;

    void add_key() {
        Level& level = levels_[depth_ - 1];
        BlockShape& shape = shapes[level.index];
        shape.empty = false;
        // The answer cannot change back, so a block known to repeat a key stores no more of them.
        if (shape.repeats_key) return;
        if (level.keys.size() < SMALL) {
            if (std::find(level.keys.begin(), level.keys.end(), key_) != level.keys.end()) shape.repeats_key = true;
            level.keys.push_back(key_);
            // The twelfth key copies the list into the set, so the thirteenth can be checked
            // against all earlier ones by hash alone. A repeated key may be in the list too, but
            // then the shape is settled and the list is not consulted again.
            if (level.keys.size() == SMALL) level.seen.insert(level.keys.begin(), level.keys.end());
            return;
        }
        if (!level.seen.insert(key_).second) shape.repeats_key = true;
    }
};

// Second walk: the JSON, exactly as append_json writes the tree of the same file, handed out
// in pieces of about a megabyte.
class JsonSink {
public:
    // Both arguments are kept by reference, so the shapes and the callback must outlive the sink.
    JsonSink(const std::vector<BlockShape>& shapes, const std::function<void(std::string_view)>& write)
        : shapes_(shapes), write_(write) {
        // The size is checked after an entry is complete, so the buffer overshoots the mark; the
        // extra 64 KiB leaves room for that. A larger entry simply makes it grow.
        out_.reserve(FLUSH_AT + (1 << 16));
        begin_block(0);
    }

    std::string& key() { return key_; }
    void drop_key() {}
    std::string& text() { return text_; }
    void text_read() {
        begin_entry();
        append_string(out_, text_);
        end_entry();
    }
    std::size_t open() {
        // begin_entry runs first: it writes the key into the parent's level and yields the indent
        // for the new block. After begin_block the last level is the child's.
        begin_block(begin_entry());
        return 0;
    }
    void close(std::size_t) {
        // The block has to be popped first, because end_entry looks at the parent's level to
        // decide whether a pair must be closed.
        end_block();
        end_entry();
    }

    void finish() {
        // The root was opened without an entry around it, so no end_entry follows: there is no
        // parent level left for it to read. What is still buffered goes out here.
        end_block();
        if (!out_.empty()) write_(out_);
    }

private:
    static constexpr std::size_t FLUSH_AT = 1 << 20;

    struct Level {
        std::size_t indent = 0;
        bool pairs = false;
        bool empty = true;
        bool first = true;
    };

    const std::vector<BlockShape>& shapes_;
    const std::function<void(std::string_view)>& write_;
    std::size_t next_shape_ = 0;
    std::string out_;
    std::string key_;
    std::string text_;
    std::vector<Level> levels_;

    void begin_block(std::size_t indent) {
        // Shapes are matched by count alone. This works because both walks read the same contents
        // and open blocks in the same order.
        const BlockShape& shape = shapes_[next_shape_++];
        levels_.push_back({indent, shape.repeats_key, shape.empty, true});
        out_ += shape.empty ? "{}" : shape.repeats_key ? "[\n" : "{\n";
    }

    void end_block() {
        // A copy, because the level is popped before its fields are used.
        const Level level = levels_.back();
        levels_.pop_back();
        // begin_block has already written both braces of an empty block.
        if (level.empty) return;
        out_.push_back('\n');
        append_indent(out_, level.indent);
        out_.push_back(level.pairs ? ']' : '}');
    }

    // Writes what comes before the entry's value; returns the value's indent.
    std::size_t begin_entry() {
        Level& level = levels_.back();
        if (!level.first) out_ += ",\n";
        level.first = false;
        append_indent(out_, level.indent + 2);
        if (level.pairs) {
            out_ += "[\n";
            append_indent(out_, level.indent + 4);
            append_string(out_, key_);
            out_ += ",\n";
            append_indent(out_, level.indent + 4);
            return level.indent + 4;
        }
        append_string(out_, key_);
        out_ += ": ";
        return level.indent + 2;
    }

    void end_entry() {
        const Level& level = levels_.back();
        if (level.pairs) {
            out_.push_back('\n');
            append_indent(out_, level.indent + 2);
            out_.push_back(']');
        }
        // Output is cut between entries, often inside open blocks, so a piece is not JSON by
        // itself; the pieces joined in order are. The comma before the next entry starts the next
        // piece.
        if (out_.size() >= FLUSH_AT) {
            write_(out_);
            out_.clear();
        }
    }
};

// ---- Reader ------------------------------------------------------------------------------

using Json = nlohmann::ordered_json;

// A parsed JSON value in input order. nlohmann's own ordered object looks every key up in a
// list as it is inserted, which makes a block of thousands of keys cost quadratic time; this
// one appends and settles repeated keys once the object is complete.
struct Node;
// Node and Member contain each other, so Member is declared ahead; std::vector accepts the type
// while it is still incomplete.
struct Member;

struct Node {
    // The parser reports negative numbers as `integer` and the others as `whole`, so both need a
    // range check later. Just the field that belongs to the kind carries a value.
    enum class Kind : std::uint8_t { null, boolean, integer, whole, floating, string, array, object };
    Kind kind = Kind::null;
    bool flag = false;
    std::int64_t integer = 0;
    std::uint64_t whole = 0;
    double floating = 0;
    std::string text;
    std::vector<Node> items;
    std::vector<Member> members;

    bool is_string() const { return kind == Kind::string; }
    bool is_array() const { return kind == Kind::array; }
    bool is_object() const { return kind == Kind::object; }
};

struct Member {
    std::string key;
    Node value;
};

// The node as nlohmann's document, for the error texts that quote it.
Json document(const Node& node) {
    switch (node.kind) {
        case Node::Kind::null: return nullptr;
        case Node::Kind::boolean: return node.flag;
        case Node::Kind::integer: return node.integer;
        case Node::Kind::whole: return node.whole;
        case Node::Kind::floating: return node.floating;
        case Node::Kind::string: return node.text;
        case Node::Kind::array: {
            Json array = Json::array();
            for (const auto& item : node.items) array.push_back(document(item));
            return array;
        }
        case Node::Kind::object: {
            Json object = Json::object();
            for (const auto& member : node.members) object[member.key] = document(member.value);
            return object;
        }
    }
    return nullptr;
}

std::string dump(const Node& node) { return document(node).dump(); }

// A later copy of a key replaces the value of the first and leaves the list, as it does
// in nlohmann's parser.
void settle_repeated_keys(std::vector<Member>& members) {
    if (members.size() < 2) return;
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(members.size());
    bool repeated = false;
    // This pass just looks for a repeat, so the usual object without one is left as it is, with
    // nothing moved.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!first.try_emplace(members[i].key, i).second) repeated = true;
    }
    if (!repeated) return;
    std::vector<Member> settled;
    // The reserve is needed for correctness: `place` holds views of keys inside `settled`, and a
    // reallocation would move short strings and leave those views dangling. The number of distinct
    // keys is exactly the final size, so none occurs.
    settled.reserve(first.size());
    std::unordered_map<std::string_view, std::size_t> place;
    for (auto& member : members) {
        const auto [slot, added] = place.try_emplace(member.key, settled.size());
        if (added) {
            settled.push_back(std::move(member));
            // The map's key must view the string now owned by `settled`.
            place.erase(slot);
            place.emplace(settled.back().key, settled.size() - 1);
        } else {
            // The first copy keeps its position and takes the newer value: a=1, b=2, a=3 becomes
            // a=3, b=2.
            settled[slot->second].value = std::move(member.value);
        }
    }
    members = std::move(settled);
}

// Receives the events of nlohmann's SAX parser, where returning false stops the parse. open_ lists
// the containers from the root down to the innermost one. When the parse fails, root may be half
// built, and either too_deep or error tells why.
class NodeBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Node root;
    std::string error;
    bool too_deep = false;

    bool null() { return add(Node{}); }
    bool boolean(bool value) {
        Node node;
        node.kind = Node::Kind::boolean;
        node.flag = value;
        return add(std::move(node));
    }
    bool number_integer(number_integer_t value) {
        Node node;
        node.kind = Node::Kind::integer;
        node.integer = value;
        return add(std::move(node));
    }
    bool number_unsigned(number_unsigned_t value) {
        Node node;
        node.kind = Node::Kind::whole;
        node.whole = value;
        return add(std::move(node));
    }
    bool number_float(number_float_t value, const string_t&) {
        Node node;
        node.kind = Node::Kind::floating;
        node.floating = value;
        return add(std::move(node));
    }
    bool string(string_t& value) {
        Node node;
        node.kind = Node::Kind::string;
        node.text = std::move(value);
        return add(std::move(node));
    }
    bool binary(binary_t&) { return add(Node{}); }  // JSON text has no binary values
    bool start_object(std::size_t) {
        if (!may_open()) return false;
        Node node;
        node.kind = Node::Kind::object;
        // place() returns the node where it now sits in the tree. The local `node` has been moved
        // from, so its own address would be useless.
        open_.push_back(&place(std::move(node)));
        return true;
    }
    bool key(string_t& key) {
        // Adds the member with a null value as a placeholder; the event that follows fills it
        // through place().
        open_.back()->members.push_back({std::move(key), Node{}});
        return true;
    }
    bool end_object() {
        // Settling moves members around, so it has to wait until the object closes. By then its
        // children are closed too, and open_ holds no pointer into them.
        settle_repeated_keys(open_.back()->members);
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (!may_open()) return false;
        Node node;
        node.kind = Node::Kind::array;
        open_.push_back(&place(std::move(node)));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& problem) {
        error = problem.what();
        return false;
    }

private:
    // Pointers into the tree: each one's vector stays untouched until it is closed.
    std::vector<Node*> open_;

    // A block is an object, or a list of [key, value] lists: two JSON levels at most. Deeper
    // input is refused as it is read, before a tree is built whose every walk (and whose
    // destruction) recurses once per level.
    static constexpr std::size_t MAX_JSON_DEPTH = 2 * static_cast<std::size_t>(MAX_DEPTH) + 2;
    // The limit is two containers for each of the depths 0 through MAX_DEPTH. too_deep tells this
    // refusal apart from a syntax error, for which parse_error sets the message.
    bool may_open() {
        if (open_.size() < MAX_JSON_DEPTH) return true;
        too_deep = true;
        return false;
    }

    bool add(Node node) {
        place(std::move(node));
        return true;
    }

    // Puts a value where the innermost open container expects it: in the member that key() has
    // just added, or at the end of an array. With nothing open, the value is the root itself.
    Node& place(Node node) {
        if (open_.empty()) return root = std::move(node);
        Node& parent = *open_.back();
        if (parent.is_object()) return parent.members.back().value = std::move(node);
        return parent.items.emplace_back(std::move(node));
    }
};

[[noreturn]] void bad_json(const std::string& what) { throw Error("The JSON does not describe KeyValues: " + what + "."); }

// The caller has checked that there are two items and that the first is a string; the second is
// checked here.
Raw raw_from(const Node& pair) {
    const std::string& name = pair.items[0].text;
    if (!pair.items[1].is_string()) bad_json("the bytes of a \"" + name + "\" value must be a hex string");
    const std::string& hex = pair.items[1].text;
    for (const auto& [type, type_name] : RAW_TYPES) {
        if (name != type_name) continue;
        // Two digits per byte, so the string length is settled before any digit is read and the
        // shifts below stay within the value.
        if (hex.size() != 2 * raw_size(type)) bad_json("a \"" + name + "\" value needs " + std::to_string(raw_size(type)) + " bytes");
        Raw raw{type, 0};
        for (std::size_t i = 0; i < hex.size(); ++i) {
            const char c = hex[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) bad_json("\"" + hex + "\" is not hex");
            // Digit i belongs to byte i / 2, and the even digit is its high half. In 0000803f the
            // 8 at i = 4 is shifted by 20, the 3 by 28 and the f by 24, which gives 0x3F800000.
            raw.bits |= static_cast<std::uint64_t>(digit) << (8 * (i / 2) + (i % 2 == 0 ? 4 : 0));
        }
        return raw;
    }
    // Two strings in a list are taken as a typed value, so ["a", "b"] ends here with the unknown
    // type "a".
    bad_json("unknown value type \"" + name + "\"");
}

Block block_from(Node& node, int depth);

// Moves text out of the node, so a tree can be converted once. Messages that quote a node are
// built before its contents are moved.
Value value_from(Node& node, int depth) {
    switch (node.kind) {
        case Node::Kind::string: return Value(std::move(node.text));
        case Node::Kind::integer:
            if (node.integer < std::numeric_limits<std::int32_t>::min() || node.integer > std::numeric_limits<std::int32_t>::max()) {
                bad_json(dump(node) + " does not fit in a 32-bit integer");
            }
            return Value(static_cast<std::int32_t>(node.integer));
        case Node::Kind::whole:
            // 2147483647 is accepted and 2147483648 refused; without the check the cast would
            // change the number.
            if (node.whole > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
                bad_json(dump(node) + " does not fit in a 32-bit integer");
            }
            return Value(static_cast<std::int32_t>(node.whole));
        default: break;
    }
    // A block written as pairs starts with a list, not a string, so this test separates ["float",
    // "0000803f"] from [["a", "1"], ["a", "2"]].
    if (node.is_array() && node.items.size() == 2 && node.items[0].is_string()) return Value(raw_from(node));
    if (node.is_object() || node.is_array()) return Value(block_from(node, depth + 1));
    // Null, booleans and floating numbers arrive here. Even 1.0 is refused, because the parser
    // reports it as floating.
    bad_json(dump(node) + " is neither text, a whole number nor a block");
}

Block block_from(Node& node, int depth) {
    // Still needed after NodeBuilder's limit: plain objects use one JSON level per block, so they
    // can pass that limit and yet nest too deep as blocks.
    if (depth > MAX_DEPTH) bad_json("blocks nest deeper than " + std::to_string(MAX_DEPTH) + " levels");
    Block block;
    if (node.is_object()) {
        block.entries.reserve(node.members.size());
        for (auto& member : node.members) block.append(std::move(member.key), value_from(member.value, depth));
        return block;
    }
    if (!node.is_array() || node.items.empty()) bad_json("a block must be an object or a non-empty list of [key, value] pairs");
    block.entries.reserve(node.items.size());
    for (auto& pair : node.items) {
        // The whole shape is checked before the key is moved out, so the message can quote the
        // entry intact.
        if (!pair.is_array() || pair.items.size() != 2 || !pair.items[0].is_string()) {
            bad_json("a block's entry " + dump(pair) + " is not a [key, value] pair");
        }
        block.append(std::move(pair.items[0].text), value_from(pair.items[1], depth));
    }
    return block;
}

}  // namespace

void append_json(std::string& out, const Block& tree) { append_block(out, tree, 0); }

void text_to_json(std::string_view contents, const std::function<void(std::string_view)>& write) {
    ShapeSink shapes;
    // This walk finishes before JsonSink exists, so a ReadError from it leaves `write` uncalled.
    text_walk::Walker<ShapeSink>(contents, shapes).walk();
    JsonSink json(shapes.shapes, write);
    text_walk::Walker<JsonSink>(contents, json).walk();
    json.finish();
}

Block from_json(std::string_view json) {
    NodeBuilder builder;
    if (!Json::sax_parse(json, &builder)) {
        // Tested first because a refused container stops the parser without a parse_error call,
        // which leaves the error text empty.
        if (builder.too_deep) bad_json("blocks nest deeper than " + std::to_string(MAX_DEPTH) + " levels");
        throw Error("The input is not valid JSON: " + builder.error);
    }
    // A lone string or number is valid JSON but has no keys to make a block from.
    if (!builder.root.is_object() && !builder.root.is_array()) bad_json("the top level must be a block");
    return block_from(builder.root, 0);
}

}  // namespace kestrune::steam::keyvalues
