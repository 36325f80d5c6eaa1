#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small file helpers shared by every module that reads or writes files.
namespace kestrune::base::files {

namespace fs = std::filesystem;

// Whether something, a folder, or a regular file is at `path` (after links); false on any
// error.
bool exists(const fs::path& path);
bool is_dir(const fs::path& path);
bool is_regular(const fs::path& path);
// A regular file with at least one byte in it; false on any error.
bool is_nonempty_file(const fs::path& path);

// The names of the entries directly in `folder`, sorted so every scan sees the same order;
// empty when it cannot be listed.
std::vector<std::string> sorted_names(const fs::path& folder);

// One entry of a folder listing, its kind (after links) as the listing gave it: a scan of
// thousands of files need not look at each one again.
struct Listed {
    std::string name;
    bool regular = false;  // a regular file
    bool folder = false;
};

// The entries directly in `folder`, sorted by name like sorted_names. The kind comes with
// the listing on the usual file systems; only links and entries of an unknown kind are
// looked at one by one. Empty when the folder cannot be listed.
std::vector<Listed> sorted_entries(const fs::path& folder);

// Creates `folder` and its parents when missing. `what` names it in the error, e.g.
// "the art folder". Throws kestrune::Error.
void make_folder(const fs::path& folder, std::string_view what = "the folder");

// The most we read of one file. Every file we read is far smaller (Steam's localconfig.vdf of
// a long-lived account is a few megabytes); anything larger is not a file we know.
inline constexpr std::uint64_t MAX_READ_SIZE = std::uint64_t{64} << 20;
// The most of a launcher file we rewrite (Steam's localconfig.vdf): our own writes can make a
// big account's file grow past MAX_READ_SIZE, and a file we can write we must be able to read
// and rewrite again. The writers refuse to write more than this.
inline constexpr std::uint64_t MAX_REWRITE_SIZE = std::uint64_t{512} << 20;

// Whole file as bytes; absent when it cannot be read. Only a regular file (after links) is
// opened: a FIFO would make the read wait for a writer forever and a device such as
// /dev/zero would never end, so they, folders and files larger than `limit` count as
// unreadable. `why`, when given, receives the reason in words ("it is not a regular file",
// "it is larger than 64 MB", or the system's own reason) for an error or diagnostic line.
std::optional<std::string> read_file(const fs::path& path, std::string* why = nullptr,
                                     std::uint64_t limit = MAX_READ_SIZE);
// The same for a file a listing has just shown to be a regular file (sorted_entries): it is
// opened without being looked at first, which saves a system call per file in a scan. Still
// opened non-blocking and checked once open, so a FIFO put in its place cannot make the read
// wait.
std::optional<std::string> read_listed_file(const fs::path& path, std::string* why = nullptr,
                                            std::uint64_t limit = MAX_READ_SIZE);
// A folder kept open while many files in it are read. Each file is then opened by its name
// alone, so the kernel walks the folder's path once instead of once per file: for thousands
// of small files that walk was most of the cost. A folder that cannot be opened is read by
// full paths instead, with the same results.
class OpenFolder {
public:
    explicit OpenFolder(const fs::path& folder);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    const fs::path& path() const { return path_; }
    // read_listed_file of `name`, a file the folder's listing has shown.
    std::optional<std::string> read_listed(const std::string& name, std::string* why = nullptr,
                                           std::uint64_t limit = MAX_READ_SIZE) const;
    // Whether something is at `relative` under the folder (after links), as `exists` says.
    bool has(const std::string& relative) const;

private:
    fs::path path_;
    int fd_ = -1;
};

// The same without white space around it, as sysfs and procfs write their values.
std::optional<std::string> read_trimmed(const fs::path& path);

// A new version of a file, written under a temporary name in the same folder and put in
// place with one rename by commit(), so readers see the old file or the whole new one, never
// a torn one. A file kept behind a symbolic link is replaced where it really lives, so the
// link keeps pointing at the new contents. Without commit() (a failure, a throw on the way)
// the temporary file is removed and the old file stays as it was.
//
// The temporary name is ".<name>.tmp-XXXXXX", unique per write and created exclusively, so
// concurrent writers never share one. A process killed mid-write leaves its temporary file
// behind; the first write of a run into a folder removes such left-overs of ours once they are
// an hour old (a write in progress touches its file far more often than that). Once per folder
// and run, not on every write: listing a folder of thousands of game files before each of
// them made every apply slower than the last. Nothing else is ever removed.
// What a name that is a symbolic link stands for when it is replaced.
enum class Links {
    follow,   // the file it points at is replaced (a user's settings kept elsewhere)
    replace,  // the link itself is replaced by the new file (a backup: never written through)
};

class AtomicFile {
public:
    // Creates the temporary file. Throws kestrune::Error.
    explicit AtomicFile(const fs::path& path, Links links = Links::follow);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The file it will replace (after links).
    const fs::path& path() const { return path_; }

    // Appends bytes. Throws kestrune::Error.
    void write(std::string_view bytes);

    // Flushes the file to disk and renames it over path(). Its permission bits are `mode`
    // when given, else those of the file it replaces, else the usual ones of a new file
    // (0666 less the umask). Throws kestrune::Error.
    void commit(std::optional<fs::perms> mode = std::nullopt);
    // The same, with these access and modification times instead of now.
    void commit(fs::perms mode, std::timespec accessed, std::timespec modified);

private:
    void finish(std::optional<fs::perms> mode, const std::timespec* times);
    [[noreturn]] void fail(const std::string& reason);

    fs::path path_;
    std::string temp_;
    int fd_ = -1;
};

// Replaces the file at `path` by `bytes` through an AtomicFile: readers see either the old or
// the new file, never a torn one. An existing file keeps its permission bits. Throws
// kestrune::Error.
void write_atomic(const fs::path& path, std::string_view bytes);

// Writes all of `bytes` to the open descriptor `fd`, going on after interrupted or partial
// writes; false (errno set) when a write fails.
bool write_all(int fd, std::string_view bytes);

// Copies `from` over `to` as it is: its bytes, permission bits and access and modification
// times. `to` is written atomically (see AtomicFile), so it is never left half-written. The
// bytes are streamed, so any file that can be written can be copied (the read limit is for
// files read whole). Throws kestrune::Error.
void copy_file(const fs::path& from, const fs::path& to, Links links = Links::follow);

// Throws kestrune::Error, in one sentence saying why, when the launcher's `file` is not ours
// to replace: read-only for its owner, or owned by another user. The user (or another program)
// made it so on purpose, so a save leaves it as it is. Nothing to check when it is missing.
void check_replaceable(const fs::path& file);

// What back_up does when the copy is already there.
enum class Existing {
    keep,     // the earlier copy holds the older state and stays
    replace,  // every backup holds the file as it was just before this write
};

// Copies a launcher's `file` to `copy` (with copy_file) before it is rewritten, so the copy
// is the file exactly as the launcher left it: its bytes, permission bits and access and
// modification times, never a half-written copy. Whatever is at `copy` that is not a regular
// file (a link planted there) is replaced, never written through. Checks first that the file
// may be replaced at all (check_replaceable). Throws kestrune::Error.
void back_up(const fs::path& file, const fs::path& copy, Existing existing);

// How many dated backups of one file are kept besides the first one ever made.
inline constexpr std::size_t KEPT_BACKUPS = 10;

// Keeps a dated copy of a launcher's `file` before it is rewritten, beside it under
// "<base>_backup_YYYYMMDD{separator}HHMMSS<suffix>" (local time), and returns its path. Two
// writes within one second share the name: the earlier copy holds the older state (possibly
// the user's own file from before our first write), so it is kept. Of these copies, the first
// ever made (the file as it was before Kestrune) and the KEPT_BACKUPS newest stay; older ones
// are removed, matched by this naming only, so nothing else in the folder is ever touched.
// Throws kestrune::Error.
fs::path back_up_dated(const fs::path& file, std::string_view base, char separator, std::string_view suffix);

// The same, for a `file` whose bytes its single backup `same_copy` holds already (made just
// before): the dated copy is a hard link to that backup, so the bytes are written and flushed
// to disk once instead of twice. The single backup is only ever replaced by renaming a new
// file over it, never rewritten in place, so the dated name keeps these bytes. Where no link
// can be made (a file system without them), the file is copied as above.
fs::path back_up_dated(const fs::path& file, std::string_view base, char separator, std::string_view suffix,
                       const fs::path& same_copy);

// The same for a `file` that is not there yet: the dated copy holds `nothing`, the launcher's
// own text for "no settings of this game's own" (an empty JSON object, an empty YAML mapping), so
// the first write into a file the launcher never made leaves a state to go back to like every
// later one. A copy of this second that is there already stays. Throws kestrune::Error.
fs::path back_up_absent(const fs::path& file, std::string_view base, char separator, std::string_view suffix,
                        std::string_view nothing);

// The time stamp of a name made by back_up_dated, "YYYYMMDDHHMMSS" without separators, or
// absent when `name` is not "<base>_backup_<stamp><suffix>" for this base and suffix.
std::optional<std::string> dated_backup_stamp(std::string_view name, std::string_view base, std::string_view suffix);

// True when `name` can be joined to a folder without leaving it: not empty, no '/',
// no NUL, not "." or "..".
bool is_plain_file_name(std::string_view name);

// SHA-256 as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);
std::optional<std::string> sha256_file(const fs::path& path);

// Today's local date as YYYYMMDD, used in backup names.
std::string today_yyyymmdd();

}  // namespace kestrune::base::files
