/*
 * Recreates a tar archive below an open destination folder, one member at a time, working from
 * directory descriptors rather than joined path strings. unpack_build splits each member's name
 * into parts, holds them to the single top folder, has open_parent walk to the parent through real
 * folders, and creates the last part there. File contents go through write_data, which adds to a
 * byte total shared by the whole run. Member order matters: a hard link needs its target unpacked
 * earlier. Any refusal or failure throws and leaves what was already created.
 */
#include "kestrune/online/archive_unpack.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrune::online::archive {

namespace {

using Parts = std::vector<std::string>;

// archive_read_free also closes the file the reader opened, so an exception at any point in
// unpack_build releases both.
struct ReaderFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

// Sole owner of a file descriptor, with -1 meaning none. Copying is ruled out because two owners
// would close the same number twice, and the second close could hit a descriptor opened in
// between.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Swapping hands the old descriptor to the other object, whose destructor closes it.
    // open_parent relies on this to drop each folder as it steps into the next.
    Fd& operator=(Fd&& other) noexcept { std::swap(fd_, other.fd_); return *this; }
    Fd(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// libarchive's own words for what went wrong; it has none for some damaged streams.
std::string why(struct archive* reader) {
    const char* text = archive_error_string(reader);
    return text && *text ? std::string(text) : std::string("it ends early or is not in a known format");
}

// Member names come from the archive, so they are reduced to one line before they go into an error
// message.
std::string shown(std::string_view name) { return base::text::one_line(std::string(name)); }

[[noreturn]] void refuse(std::string_view member, const std::string& why) {
    throw Error("The archive was refused: its member \"" + shown(member) + "\" " + why + ".");
}

// "a/./b/" → {"a", "b"}; absent for a name that is absolute or has a ".." part.
std::optional<Parts> split_relative(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    Parts parts;
    std::size_t start = 0;
    // The bound is <= so that a name ending in "/" gets one last, empty part, which is dropped.
    // For "a/b" start goes 0, 2, 4 and the loop ends, as 4 is past the size of 3.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    for (const auto& part : parts) {
        // The parts are later passed to system calls as C strings, which would end at an embedded
        // NUL and so name something other than what was checked.
        if (part.find('\0') != std::string::npos) return std::nullopt;
    }
    return parts;
}

// Returns at least one part or throws. Callers depend on that, as they take front() and back()
// without a test.
Parts member_parts(std::string_view name) {
    auto parts = split_relative(name);
    if (!parts) refuse(name, name.starts_with("/") ? "has an absolute path" : "leaves its folder with \"..\"");
    if (parts->empty()) refuse(name, "has no name");
    return *parts;
}

// Whether a link at `link` (parts from the top of dest) pointing at `target` stays inside
// the top folder `link[0]`. Sound because members are only ever written through real
// folders, so the link's own folder is where its parts say. A target may step up to the
// folder that holds the build and come back into it ("../GE-Proton9-20/files"), never further.
bool link_stays_inside(const Parts& link, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    // Starts from the folder holding the link, since a relative target is resolved from there. For
    // the link GE/files/lib, the target "../../GE/x" goes from {GE, files} to {GE}, {}, {GE} and
    // {GE, x}, which is accepted; "../../../x" meets an empty list at its third ".." and is
    // refused.
    Parts where(link.begin(), link.end() - 1);
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        const std::string_view part = target.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (where.empty()) return false;
            where.pop_back();
        } else {
            where.emplace_back(part);
        }
    }
    // Checked only at the end, because the walk may leave the top folder for a moment. A target
    // that stops at the holding folder itself leaves the list empty and is refused.
    return !where.empty() && where.front() == link.front();
}

// Wine's drive links in a prefix the build ships ("default_pfx/dosdevices/z:" → "/"): every
// Wine prefix has them, Proton copies them into each game's prefix, and unpacking never
// writes through a link, so this one kind pointing outside is kept.
bool is_wine_drive_link(const Parts& link, std::string_view target) {
    // The target must be exactly "/", and three parts are the least that place "dosdevices" below
    // the top folder. Other drive links, such as "c:" to "../drive_c", have to pass
    // link_stays_inside.
    if (target != "/" || link.size() < 3 || link[link.size() - 2] != "dosdevices") return false;
    const std::string& name = link.back();
    return name.size() == 2 && name[1] == ':' && name[0] >= 'a' && name[0] <= 'z';
}

// Opens the folder holding the member, making missing folders on the way; refuses to pass
// through anything that is not a real folder (a link the archive made, a file).
Fd open_parent(int root, const Parts& parts, std::string_view member) {
    // Works on a duplicate, so the returned Fd can be closed by its owner while root stays open
    // for the next member.
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    // Stops before the last part, which the caller creates itself. For a member directly at the
    // top this does nothing and the result is the destination folder.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            refuse(member, std::string("could not be unpacked: ") + std::strerror(errno));
        }
        // mkdirat reports EEXIST for a link or a file as well, so this open decides: O_DIRECTORY
        // rejects files and O_NOFOLLOW rejects links, even links to folders.
        Fd next(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) refuse(member, "lies inside a link or a file instead of a folder");
        current = std::move(next);
    }
    return current;
}

// Copies the current member's data into fd. The caller's total is passed by reference and keeps
// growing across members, so many small files count against the limit just as one large file does.
void write_data(struct archive* reader, int fd, std::string_view member, std::uint64_t& total, const UnpackLimits& limits,
                const std::atomic<bool>* cancel) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        if (cancel && cancel->load()) throw Error("The installation was cancelled.");
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return;
        // libarchive's status codes get more negative with severity, so a warning still delivers
        // its block and only worse results stop the run.
        if (status < ARCHIVE_WARN) throw Error("The archive is damaged: " + why(reader) + ".");
        total += size;
        // Tested before the block is written, so the bytes written do not pass the limit.
        if (total > limits.max_total) refuse(member, "makes the build larger than the size allowed for one");
        // Blocks carry their own offset because a sparse member leaves gaps between them; writing
        // them back to back would shift the data after the first gap.
        if (offset < 0 || ::lseek(fd, offset, SEEK_SET) < 0 ||
            !base::files::write_all(fd, std::string_view(static_cast<const char*>(block), size))) {
            throw Error("The build could not be unpacked: " + std::string(std::strerror(errno)) + ".");
        }
    }
}

}  // namespace

std::string unpack_build(const fs::path& archive_path, const fs::path& dest, const UnpackLimits& limits,
                         const std::atomic<bool>* cancel) {
    std::unique_ptr<struct archive, ReaderFree> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    // Only the tar formats and three compressions are enabled, so another archive type fails at
    // opening or at the first header.
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
        throw Error("The download is not an archive that can be read: " + why(reader.get()) + ".");
    }
    // All later paths are resolved from this descriptor, so renaming the destination during the
    // run does not redirect the output.
    Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) throw Error("The folder to unpack into could not be opened: " + std::string(std::strerror(errno)) + ".");

    std::string top;
    std::uint64_t total = 0;
    std::uint64_t members = 0;
    for (;;) {
        if (cancel && cancel->load()) throw Error("The installation was cancelled.");
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) throw Error("The archive is damaged: " + why(reader.get()) + ".");
        // Counts every header, including the "./" entry skipped below.
        if (++members > limits.max_members) throw Error("The archive was refused: it holds more files than a build does.");

        const char* raw = archive_entry_pathname(entry);
        const std::string name = raw ? raw : "";
        // "tar -C folder ." starts with the folder itself as "./".
        if (const auto plain = split_relative(name); plain && plain->empty() && !name.empty() &&
                                                      archive_entry_filetype(entry) == AE_IFDIR) {
            continue;
        }
        const Parts parts = member_parts(name);
        // The first real member fixes the top folder and the rest must match it. Its name is also
        // the return value.
        if (top.empty()) top = parts.front();
        if (parts.front() != top) refuse(name, "lies outside the build's one folder \"" + shown(top) + "\"");
        if (top.front() == '.') refuse(name, "is a hidden folder, not a build");

        const char* hardlink = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        // Owner read and write are added to whatever the archive says: 0444 becomes 0644, and
        // 04755 becomes 0755.
        const mode_t mode = (archive_entry_perm(entry) & 0777) | 0600;  // never set-id bits
        if (parts.size() == 1 && (type != AE_IFDIR || hardlink)) refuse(name, "is not a folder at the top of the archive");

        // Handled before the switch because a hard link entry is told apart by its link name, not
        // by its file type.
        if (hardlink) {
            // A tar hard link names its target from the top of the archive, not from the link's
            // own folder, so it gets the same checks as a member name.
            const Parts target = member_parts(hardlink);
            if (target.front() != top) refuse(name, "links to a file outside the build's folder");
            const Fd from_parent = open_parent(root.get(), target, name);
            const Fd parent = open_parent(root.get(), parts, name);
            struct stat st {};
            // The target is examined without following links, so a symbolic link of that name is
            // refused even if it leads to a regular file.
            if (::fstatat(from_parent.get(), target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
                refuse(name, "links to something that is not a file unpacked before it");
            }
            if (::linkat(from_parent.get(), target.back().c_str(), parent.get(), parts.back().c_str(), 0) != 0) {
                refuse(name, std::string("could not be unpacked: ") + std::strerror(errno));
            }
            continue;
        }
        switch (type) {
            case AE_IFDIR: {
                const Fd parent = open_parent(root.get(), parts, name);
                // The owner's search bit is added because later members have to be created inside
                // this folder.
                if (::mkdirat(parent.get(), parts.back().c_str(), mode | 0700) != 0 && errno != EEXIST) {
                    refuse(name, std::string("could not be unpacked: ") + std::strerror(errno));
                }
                struct stat st {};
                // EEXIST does not say what is there. A folder made earlier by open_parent or
                // listed twice is accepted and keeps its mode; anything else is refused.
                if (::fstatat(parent.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
                    refuse(name, "replaces a file or link with a folder");
                }
                break;
            }
            case AE_IFREG: {
                const Fd parent = open_parent(root.get(), parts, name);
                // O_EXCL: a second member of the same name never writes through what the first made.
                const Fd file(::openat(parent.get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
                if (file.get() < 0) refuse(name, std::string("could not be unpacked: ") + std::strerror(errno));
                write_data(reader.get(), file.get(), name, total, limits, cancel);
                // The mode given at creation is cut down by the process's umask, so it is set
                // again: with umask 022, 0775 would otherwise end up as 0755.
                if (::fchmod(file.get(), mode) != 0) refuse(name, std::string("could not be unpacked: ") + std::strerror(errno));
                break;
            }
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                if (!target || (!link_stays_inside(parts, target) && !is_wine_drive_link(parts, target))) {
                    refuse(name, "is a link that points outside the build's folder");
                }
                const Fd parent = open_parent(root.get(), parts, name);
                // The target does not have to exist yet, so a symbolic link may come before the
                // file it names.
                if (::symlinkat(target, parent.get(), parts.back().c_str()) != 0) {
                    refuse(name, std::string("could not be unpacked: ") + std::strerror(errno));
                }
                break;
            }
            default:
                refuse(name, "is a device file, pipe or socket, which no build holds");
        }
    }
    // Also reached when the archive held nothing but "./" entries.
    if (top.empty()) throw Error("The archive is empty.");
    return top;
}

}  // namespace kestrune::online::archive
