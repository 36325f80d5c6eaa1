/*
 * Finds the machine's graphics cards from sysfs device folders, names them and orders them by
 * expected speed. The search for the primary card tries the DRM nodes, the PCI bus folders and
 * then lspci, and stops at the first source that yields a card of a known vendor. The full listing
 * walks the DRM nodes alone and scores each card. Both share the vendor table, the driver and
 * memory readers and a chain of name sources, in which pci.ids lookups go through a small
 * mutex-guarded cache shared by the whole process.
 */
#include "kestrune/system/gpu_detect.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/enum_text.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace kestrune::system::gpu_detect {

namespace {

using base::text::is_space;
using base::text::trim;
using base::text::lower;
using base::text::upper;
using base::text::split_lines;

using namespace std::chrono_literals;

// Read in both directions, by vendor_text and vendor_from_text, so a text written out can be read
// back as the same vendor.
constexpr auto VENDOR_TEXTS = std::to_array<base::enum_text::Named<Vendor>>({
    {Vendor::amd, "amd"},
    {Vendor::nvidia, "nvidia"},
    {Vendor::intel, "intel"},
    {Vendor::unknown, "unknown"},
});

struct VendorRow {
    std::string_view id;       // PCI vendor id, lower-case hex without "0x"
    Vendor vendor;
    std::string_view prefix;   // added in front of pci.ids names
    std::string_view generic;  // the name when nothing else is known
    int rank;                  // primary-GPU preference, lowest first
};

// The ids must stay lower case, since vendor_by_id compares them exactly with ids that went
// through normalise_id. Ranks must stay below the number of rows, because vendor_rank gives that
// number to a vendor without a row.
constexpr std::array<VendorRow, 3> VENDOR_ROWS = {{
    {"10de", Vendor::nvidia, "NVIDIA", "NVIDIA GeForce graphics", 0},
    {"1002", Vendor::amd, "AMD", "AMD Radeon graphics", 1},
    {"8086", Vendor::intel, "Intel", "Intel graphics", 2},
}};

constexpr std::string_view UNKNOWN_VENDOR_NAME = "Graphics card";

// Expects an id already passed through normalise_id: "0x10DE" finds nothing, "10de" finds the
// NVIDIA row. The pointer leads into the constant table, so it stays valid; null means another
// vendor.
const VendorRow* vendor_by_id(std::string_view id) {
    for (const auto& row : VENDOR_ROWS) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

const VendorRow* row_of(Vendor vendor) {
    for (const auto& row : VENDOR_ROWS) {
        if (row.vendor == vendor) return &row;
    }
    return nullptr;
}

int vendor_rank(Vendor vendor) {
    const VendorRow* row = row_of(vendor);
    // A vendor without a row gets 3, one past Intel's 2, and so sorts behind the known ones.
    return row ? row->rank : static_cast<int>(VENDOR_ROWS.size());
}

// A PCI id as "1002": lower case, without a leading "0x".
std::string normalise_id(std::string_view id) {
    // Lower-casing comes before the prefix test, so "0X10DE" with a newline behind it also becomes
    // "10de".
    std::string out = lower(trim(id));
    if (out.rfind("0x", 0) == 0) out.erase(0, 2);
    return out;
}

// Replaces bytes that are not UTF-8 with U+FFFD, so names from outside files stay valid text.
std::string valid_utf8(std::string_view text) {
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// The file comes from the amdgpu driver. Where it is missing or holds no number the result is 0,
// so 0 means "not known" as much as "none".
std::int64_t read_vram(const fs::path& device) {
    const auto text = base::files::read_trimmed(device / "mem_info_vram_total");
    if (!text) return 0;
    return base::text::integer(*text).value_or(0);
}

// The driver's name from the device's `driver` link; "unknown" without one.
std::string read_driver(const fs::path& device) {
    std::error_code ec;
    const fs::path link = device / "driver";
    // exists follows the link, so a dangling one counts as no driver too.
    if (!fs::exists(link, ec) || ec) return "unknown";
    // The link resolves to the driver's own folder, whose last part is the name:
    // ".../drivers/amdgpu" gives "amdgpu".
    const fs::path target = fs::canonical(link, ec);
    if (ec || target.filename().empty()) return "unknown";
    return lower(target.filename().string());
}

// In a modalias such as "pci:v00001002d0000747Esv…", the four hex digits that follow
// `letter` and up to four zeros, upper-cased.
std::optional<std::string> modalias_id(std::string_view alias, char letter) {
    // Each occurrence of the letter is tried until one is followed by a usable id. For 'd' in
    // "pci:v00001002d0000747E" four zeros are skipped and "747E" is left.
    for (size_t at = alias.find(letter); at != std::string_view::npos; at = alias.find(letter, at + 1)) {
        size_t zeros = 0;
        while (zeros < 4 && at + 1 + zeros < alias.size() && alias[at + 1 + zeros] == '0') ++zeros;
        // Like a greedy pattern, give zeros back when the four digits run short.
        for (size_t taken = zeros + 1; taken-- > 0;) {
            const size_t start = at + 1 + taken;
            // With "d00421" at the end of the text, skipping both zeros leaves three digits, so
            // the next round gives one zero back and finds "0421".
            if (start + 4 > alias.size()) continue;
            const std::string_view digits = alias.substr(start, 4);
            // The upper-case result is what name_from_modalias compares with; the ids in
            // VENDOR_ROWS are lower case and would not match it.
            if (std::all_of(digits.begin(), digits.end(), base::text::is_hex_digit)) return upper(digits);
        }
    }
    return std::nullopt;
}

// Firmware labels such as "Onboard IGD" or "CPU_IGD" say nothing about the card.
bool meaningless_label(std::string_view label) {
    const std::string text = lower(label);
    constexpr std::string_view onboard = "onboard";
    if (text.rfind(onboard, 0) == 0) {
        size_t at = onboard.size();
        const size_t blanks = at;
        while (at < text.size() && is_space(text[at])) ++at;
        // At least one blank must follow "onboard": "Onboard VGA" is dropped here, while
        // "OnboardVGA" passes this test.
        if (at > blanks) {
            const std::string_view rest = std::string_view(text).substr(at);
            for (std::string_view word : {"igd", "lan", "vga", "video"}) {
                if (rest.rfind(word, 0) == 0) return true;
            }
        }
    }
    const bool word_chars = std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    // The label must be a single word ending in "igd", so "CPU_IGD" is dropped but "Intel IGD",
    // with its blank, is kept. The size test comes first because the subtraction would wrap around
    // on a shorter text.
    return word_chars && text.size() >= 3 && text.compare(text.size() - 3, 3, "igd") == 0;
}

// The vendor id inside the alias overrides the `vendor` argument, which only supplies the label
// when that id is absent or not one of the three. "pci:v00001002d0000747E" becomes "AMD GPU (PCI
// 747E)". An empty result tells sysfs_gpu_name to go on to its generic name.
std::string name_from_modalias(std::string_view alias, Vendor vendor) {
    const auto device = modalias_id(alias, 'd');
    if (!device) return {};
    std::string label = upper(vendor_text(vendor));
    if (const auto id = modalias_id(alias, 'v')) {
        if (*id == "1002") label = "AMD";
        if (*id == "10DE") label = "NVIDIA";
        if (*id == "8086") label = "Intel";
    }
    return label + " GPU (PCI " + *device + ")";
}

// The text inside the first non-empty pair of square brackets, where pci.ids keeps the
// marketing name after the chip's code name.
std::optional<std::string_view> bracketed(std::string_view raw) {
    // An empty pair "[]" is passed over and the search goes on behind it. The result is a view
    // into `raw`, so it must not outlive that text.
    for (size_t open = raw.find('['); open != std::string_view::npos; open = raw.find('[', open + 1)) {
        const size_t close = raw.find(']', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (close > open + 1) return raw.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

// Splits like Python's str.splitlines for '\n' text: a final newline does not start a line.
std::optional<Vendor> lspci_vendor(std::string_view vendor_name) {
    const std::string vendor = lower(vendor_name);
    if (vendor.find("nvidia") != std::string::npos) return Vendor::nvidia;
    // lspci writes this vendor as "Advanced Micro Devices, Inc. [AMD/ATI]", so either half of the
    // name is enough.
    if (vendor.find("advanced micro") != std::string::npos || vendor.find("amd") != std::string::npos) return Vendor::amd;
    if (vendor.find("intel") != std::string::npos) return Vendor::intel;
    return std::nullopt;
}

// Compares class names, since lspci is run without the option for numeric codes; is_display_device
// makes the same choice from the class number in sysfs.
bool is_display_class(std::string_view class_text) {
    const std::string cls = lower(class_text);
    return cls.find("3d controller") != std::string::npos || cls.find("display controller") != std::string::npos ||
           cls.find("vga compatible controller") != std::string::npos;
}

// Collects "Key: value" lines into a record and judges the record when a blank line closes it.
// Display cards of the three known vendors are kept in output order; other devices are dropped.
std::vector<GpuInfo> parse_lspci(std::string_view output) {
    std::vector<GpuInfo> found;
    std::map<std::string, std::string> record;
    for (std::string_view line : split_lines(output)) {
        line = trim(line);
        if (line.empty()) {
            // Looking up a missing key in the map adds an empty value, which matches no display
            // class, so repeated blank lines yield no card.
            const auto vendor = is_display_class(record["Class"]) ? lspci_vendor(record["Vendor"]) : std::nullopt;
            if (vendor) {
                GpuInfo gpu;
                gpu.vendor = *vendor;
                gpu.name = record["Device"].empty() ? upper(vendor_text(*vendor)) + " GPU" : valid_utf8(record["Device"]);
                gpu.source = "lspci";
                found.push_back(std::move(gpu));
            }
            // Without this a record lacking a "Device" line would take over the name of the one
            // before it.
            record.clear();
            continue;
        }
        // The first colon ends the key, so colons in the value survive: "Slot: 01:00.0" gives
        // "Slot" and "01:00.0".
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = trim(line.substr(colon + 1));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        record[std::string(trim(line.substr(0, colon)))] = std::string(value);
    }
    return found;
}

// The DRM folder also holds connectors such as "card1-DP-1" and render nodes such as "renderD128";
// requiring digits alone after "card" leaves just the cards.
bool is_card_node(const std::string& name) {
    return name.size() > 4 && name.starts_with("card") && base::text::all_digits(std::string_view(name).substr(4));
}

}  // namespace

std::string_view vendor_text(Vendor vendor) { return base::enum_text::text_of(VENDOR_TEXTS, vendor); }

std::optional<Vendor> vendor_from_text(std::string_view text) { return base::enum_text::value_of(VENDOR_TEXTS, text); }

std::string GpuInfo::vendor_label() const {
    // Every enumerator has a case and there is no default, so a compiler can warn here when a
    // vendor is added.
    switch (vendor) {
        case Vendor::nvidia: return "NVIDIA";
        case Vendor::amd: return "AMD";
        case Vendor::intel: return "Intel";
        case Vendor::unknown: break;
    }
    return "Unknown";
}

std::string GpuInfo::display_name() const {
    std::string label = vendor_label() == "Unknown" ? "Unknown GPU" : vendor_label();
    if (driver != "unknown") label += "  •  " + driver;
    return label;
}

std::string GpuCard::short_name() const {
    // Longer prefixes stand before the shorter ones they contain, so "NVIDIA GeForce RTX 3060"
    // becomes "RTX 3060" and not "GeForce RTX 3060".
    for (std::string_view prefix : {"NVIDIA GeForce ", "NVIDIA ", "AMD Radeon ", "AMD ", "Intel(R) ", "Intel "}) {
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const bool has_digit = std::any_of(rest.begin(), rest.end(), base::text::is_digit);
        const std::string_view words = trim(rest);
        const bool several_words = std::any_of(words.begin(), words.end(), is_space);
        // A remainder must still tell the user something. "NVIDIA GeForce graphics" would leave
        // "graphics", so the next prefix is tried and gives "GeForce graphics"; "Intel graphics"
        // finds no good remainder and stays whole.
        if (has_digit || several_words) return rest;
    }
    return name;
}

// The vendor sets the base score, and one point is added when the card is not the boot display. An
// AMD card with 16 GiB that is not the boot display scores 21, an integrated Intel one that is
// scores 0.
int GpuCard::performance_score() const {
    unsigned long id = 0;
    const std::string_view hex = device_id;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), id, 16);
    // An id that is not hex to its last character counts as 0, which lies outside both Intel
    // ranges below.
    if (ec != std::errc() || end != hex.data() + hex.size()) id = 0;
    int score = 0;
    if (vendor == Vendor::nvidia) {
        score = 30;
    } else if (vendor == Vendor::intel) {
        // Intel's separate cards (Arc and the data-centre Flex parts).
        const bool discrete = (id >= 0x5690 && id <= 0x56CF) || (id >= 0xE202 && id <= 0xE21F);
        score = discrete ? 20 : 0;
    } else if (vendor == Vendor::amd) {
        // The limit is 3 GiB (3 × 1024³ bytes), meant to part separate cards from integrated ones,
        // which report little memory of their own. An AMD card whose memory is not known reads as
        // 0 and gets 5.
        score = vram >= 3221225472LL ? 20 : 5;
    }
    return score + (boot_vga ? 0 : 1);
}

namespace {

// pci.ids is a text of more than a megabyte, read from its start for every lookup, and the
// primary GPU and the card list ask for the same cards one after the other. The answers are
// kept for as long as the file stays the same one (same inode, size and modification time).
struct PciIdsFile {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;

    // The device number belongs in the comparison because inode numbers are unique only within one
    // file system.
    bool operator==(const PciIdsFile&) const = default;
};

// `name` is absent when the file was searched without a match; that answer is kept too, so an
// unlisted card does not cost a full scan each time.
struct PciIdsAnswer {
    PciIdsFile file;
    std::string vendor;
    std::string device;
    std::optional<std::string> name;
};

// Guards `answers`. known_answer and remember_answer each lock it themselves, so a caller must not
// hold it already.
std::mutex answers_mutex;
std::vector<PciIdsAnswer> answers;  // the latest few

// The outer optional says whether the question was asked before, the inner one what the answer
// was. An absent outer value means the file must be read.
std::optional<std::optional<std::string>> known_answer(const PciIdsFile& file, const std::string& vendor, const std::string& device) {
    std::lock_guard lock(answers_mutex);
    for (const auto& answer : answers) {
        if (answer.file == file && answer.vendor == vendor && answer.device == device) return answer.name;
    }
    return std::nullopt;
}

void remember_answer(const PciIdsFile& file, const std::string& vendor, const std::string& device, const std::optional<std::string>& name) {
    constexpr std::size_t KEPT = 16;
    std::lock_guard lock(answers_mutex);
    // The entry stored first goes first; a hit does not renew an entry.
    if (answers.size() == KEPT) answers.erase(answers.begin());
    answers.push_back({file, vendor, device, name});
}

// Declared ahead for pci_ids_name; the definition further down belongs to the same unnamed
// namespace.
std::optional<std::string> lookup_pci_ids(std::string_view data, const std::string& vendor, const std::string& device);

}  // namespace

std::optional<std::string> pci_ids_name(std::string_view vendor_id, std::string_view device_id,
                                        const std::vector<fs::path>& paths) {
    const std::string vendor = normalise_id(vendor_id);
    const std::string device = normalise_id(device_id);
    std::optional<std::string> data;
    PciIdsFile file;
    for (const auto& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // The identity is taken before the file is read. If the file is replaced in between, the
        // answer is stored under the old identity, which a later stat no longer matches.
        file = {path.string(), st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        // A remembered "not listed" also returns here, so later paths are not tried, just as after
        // a fresh lookup.
        if (auto known = known_answer(file, vendor, device)) return *known;
        // A file that exists but cannot be read hands over to the next path.
        if ((data = base::files::read_file(path))) break;
    }
    if (!data) return std::nullopt;
    std::optional<std::string> name = lookup_pci_ids(*data, vendor, device);
    remember_answer(file, vendor, device, name);
    return name;
}

namespace {

// Walks the file line by line: a line without a tab opens a vendor, one tab marks its devices, two
// tabs a device's subsystems. With vendor "10de" and device "1c82", the line "1c82  GP107 [GeForce
// GTX 1050 Ti]" gives "NVIDIA GeForce GTX 1050 Ti".
std::optional<std::string> lookup_pci_ids(std::string_view data, const std::string& vendor, const std::string& device) {
    bool selected = false;
    std::string_view rest = data;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() != '\t') {
            // Each unindented line decides anew, so the devices of the next vendor, or the entries
            // of a class section such as "C 03", are not taken for this vendor's.
            selected = base::text::equal_ignoring_case(line.substr(0, 4), vendor);
            continue;
        }
        if (!selected || (line.size() > 1 && line[1] == '\t')) continue;
        if (!base::text::equal_ignoring_case(line.substr(1, 4), device)) continue;

        const std::string_view raw = trim(line.size() > 5 ? line.substr(5) : std::string_view{});
        const std::string name(bracketed(raw).value_or(raw));
        const VendorRow* row = vendor_by_id(vendor);
        // The prefix is left out when the name already starts with it, to avoid "Intel Intel …".
        if (row && name.rfind(row->prefix, 0) != 0) {
            return valid_utf8(trim(std::string(row->prefix) + " " + name));
        }
        return valid_utf8(name);
    }
    return std::nullopt;
}

}  // namespace

// Sources run from the most specific to the vaguest: the driver's product name, pci.ids, the
// firmware label, the PCI ids as text, and last a fixed name per vendor.
std::string sysfs_gpu_name(const fs::path& device, Vendor vendor, const std::vector<fs::path>& pci_ids) {
    if (const auto product = base::files::read_trimmed(device / "product_name"); product && !product->empty()) {
        return valid_utf8(*product);
    }
    const auto vendor_id = base::files::read_trimmed(device / "vendor");
    const auto device_id = base::files::read_trimmed(device / "device");
    if (vendor_id && device_id) {
        if (auto name = pci_ids_name(*vendor_id, *device_id, pci_ids)) return *name;
    }
    if (const auto label = base::files::read_trimmed(device / "label"); label && !label->empty() && !meaningless_label(*label)) {
        return valid_utf8(*label);
    }
    if (const auto alias = base::files::read_file(device / "modalias")) {
        if (std::string name = name_from_modalias(*alias, vendor); !name.empty()) return name;
    }
    const VendorRow* row = row_of(vendor);
    return std::string(row ? row->generic : UNKNOWN_VENDOR_NAME);
}

namespace {

// A card's record from its sysfs device folder; none when its vendor is not one we know.
std::optional<GpuInfo> card_from_device(const fs::path& device, const std::vector<fs::path>& pci_ids) {
    const auto vendor_id = base::files::read_trimmed(device / "vendor");
    if (!vendor_id) return std::nullopt;
    const VendorRow* row = vendor_by_id(normalise_id(*vendor_id));
    if (!row) return std::nullopt;
    GpuInfo gpu;
    gpu.vendor = row->vendor;
    gpu.driver = read_driver(device);
    gpu.name = sysfs_gpu_name(device, row->vendor, pci_ids);
    gpu.vram_bytes = read_vram(device);
    gpu.source = "sysfs";
    return gpu;
}

// Vendor rank decides first and memory only between cards of one vendor, so an NVIDIA card whose
// memory reads as 0 still beats an AMD one with 16 GiB. The stable sort leaves full ties in the
// callers' folder order.
std::optional<GpuInfo> primary_of(std::vector<GpuInfo> candidates) {
    if (candidates.empty()) return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(), [](const GpuInfo& a, const GpuInfo& b) {
        if (vendor_rank(a.vendor) != vendor_rank(b.vendor)) return vendor_rank(a.vendor) < vendor_rank(b.vendor);
        return a.vram_bytes > b.vram_bytes;
    });
    return candidates.front();
}

// PCI class 0x03: display controllers (VGA, 3D, other).
bool is_display_device(const fs::path& device) {
    const auto cls = base::files::read_trimmed(device / "class");
    // A class of "0x030000" becomes "030000" and passes; a device without a readable class file
    // does not.
    return cls && normalise_id(*cls).rfind("03", 0) == 0;
}

}  // namespace

std::optional<GpuInfo> try_sysfs(const fs::path& drm, const std::vector<fs::path>& pci_ids) {
    if (!base::files::exists(drm)) return std::nullopt;
    std::vector<std::string> names = base::files::sorted_names(drm);
    // The primary GPU is one of the first ten nodes; card10 and beyond are only listed by
    // detect_gpus.
    std::erase_if(names, [](const std::string& name) { return !(name.size() == 5 && is_card_node(name)); });

    std::vector<GpuInfo> candidates;
    for (const auto& name : names) {
        if (auto gpu = card_from_device(drm / name / "device", pci_ids)) candidates.push_back(std::move(*gpu));
    }
    return primary_of(std::move(candidates));
}

// Goes up two levels by path text alone: "/sys/class/drm" leads to "/sys/bus/pci/devices". A test
// tree passed as `drm` therefore brings its own bus folder.
fs::path pci_devices_beside(const fs::path& drm) { return drm.parent_path().parent_path() / "bus" / "pci" / "devices"; }

std::optional<GpuInfo> try_pci_bus(const fs::path& pci_devices, const std::vector<fs::path>& pci_ids) {
    if (!base::files::exists(pci_devices)) return std::nullopt;
    std::vector<GpuInfo> candidates;
    for (const auto& name : base::files::sorted_names(pci_devices)) {
        const fs::path device = pci_devices / name;
        if (!is_display_device(device)) continue;
        if (auto gpu = card_from_device(device, pci_ids)) candidates.push_back(std::move(*gpu));
    }
    return primary_of(std::move(candidates));
}

std::optional<GpuInfo> try_lspci(const base::process::Lookup& which) {
    const auto program = which("lspci");
    if (!program) return std::nullopt;
    const auto result = base::process::run({program->string(), "-mm", "-v"}, 5s);
    if (!result.ok()) return std::nullopt;
    std::vector<GpuInfo> candidates = parse_lspci(result.out);
    if (candidates.empty()) return std::nullopt;
    // parse_lspci fills in no memory size, so vendor rank alone decides and equals keep lspci's
    // order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const GpuInfo& a, const GpuInfo& b) { return vendor_rank(a.vendor) < vendor_rank(b.vendor); });
    return candidates.front();
}

GpuInfo detect_gpu(const fs::path& drm, const base::process::Lookup& which, const std::vector<fs::path>& pci_ids) {
    if (auto gpu = try_sysfs(drm, pci_ids)) {
        diag("[gpu_detect] " + upper(vendor_text(gpu->vendor)) + " via sysfs: " + gpu->name + " (driver: " + gpu->driver + ")");
        return *gpu;
    }
    // lspci reads the same PCI folders; asking them directly spares starting it where the
    // kernel shows no DRM card (a console-only system, a container, some virtual machines),
    // and it only runs where those folders cannot be read at all.
    if (auto gpu = try_pci_bus(pci_devices_beside(drm), pci_ids)) {
        diag("[gpu_detect] " + upper(vendor_text(gpu->vendor)) + " via sysfs: " + gpu->name + " (driver: " + gpu->driver + ")");
        return *gpu;
    }
    // When the folder exists but held no known card, lspci is not started.
    if (!base::files::exists(pci_devices_beside(drm))) {
        if (auto gpu = try_lspci(which)) {
            diag("[gpu_detect] " + upper(vendor_text(gpu->vendor)) + " via lspci: " + gpu->name);
            return *gpu;
        }
    }
    diag("[gpu_detect] Could not detect GPU — all options will be shown");
    // The default record has the vendor `unknown`.
    return {};
}

std::vector<GpuCard> detect_gpus(const fs::path& drm, const std::vector<fs::path>& pci_ids) {
    std::vector<std::string> names = base::files::sorted_names(drm);
    std::erase_if(names, [](const std::string& name) { return !is_card_node(name); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Shorter names first gives numeric order, "card2" before "card10", which plain text order
        // would reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });

    std::vector<GpuCard> cards;
    std::vector<std::string> seen;
    for (const auto& name : names) {
        const fs::path device = drm / name / "device";
        const auto vendor_id = base::files::read_trimmed(device / "vendor");
        const auto device_id = base::files::read_trimmed(device / "device");
        if (!vendor_id || !device_id) continue;
        GpuCard card;
        card.card = name;
        card.vendor_id = normalise_id(*vendor_id);
        card.device_id = normalise_id(*device_id);
        const VendorRow* row = vendor_by_id(card.vendor_id);
        if (!row) continue;
        card.vendor = row->vendor;

        std::error_code ec;
        // "device" is a link; its resolved folder is named after the PCI address, as in
        // "0000:01:00.0".
        const fs::path resolved = fs::canonical(device, ec);
        if (!ec) card.pci_slot = resolved.filename().string();
        // Some drivers expose one PCI device under two DRM nodes; count it once.
        const std::string key = card.pci_slot.empty() ? name : card.pci_slot;
        // Because names are in numeric order, the lowest node stands for a device with several.
        // Without a slot the key is the node's own name, so such cards are not merged.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);

        card.driver = read_driver(device);
        card.vram = read_vram(device);
        card.boot_vga = base::files::read_trimmed(device / "boot_vga").value_or("") == "1";
        card.name = sysfs_gpu_name(device, card.vendor, pci_ids);
        cards.push_back(std::move(card));
    }
    // Cards with equal scores keep their node order, so the list comes out the same on each call
    // for the same hardware.
    std::stable_sort(cards.begin(), cards.end(), [](const GpuCard& a, const GpuCard& b) {
        return a.performance_score() > b.performance_score();
    });
    return cards;
}

}  // namespace kestrune::system::gpu_detect
