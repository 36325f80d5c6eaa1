#include "kestrune/base/files.h"

#include "kestrune/base/error.h"
#include "kestrune/base/text.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrune::base::files {

namespace {

// Must be called right after the failed call, before anything else can change errno.
std::string errno_text() { return std::strerror(errno); }

// "64 MB", "512 KB" or "100 bytes".
std::string size_text(std::uint64_t bytes) {
    // A larger unit is used only when it divides evenly, so the text is exact: 1572864 bytes
    // become "1536 KB", not a rounded number of MB.
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

// This mark and the length below must match the template that AtomicFile's constructor hands to
// mkstemp, or left-over files are no longer recognised.
constexpr std::string_view TEMP_MARK = ".tmp-";
constexpr std::size_t TEMP_RANDOM = 6;  // the XXXXXX that mkstemp fills in
constexpr time_t STALE_AFTER_SECONDS = 60 * 60;

// ".<name>.tmp-XXXXXX": a temporary file of AtomicFile.
bool is_our_temp_name(std::string_view name) {
    // The shortest match has 13 characters: the dot, one for the name, five for the mark and six
    // random ones. Checking this first also keeps the subtractions below from going under zero.
    if (name.size() < 1 + 1 + TEMP_MARK.size() + TEMP_RANDOM || name.front() != '.') return false;
    const std::string_view mark = name.substr(name.size() - TEMP_RANDOM - TEMP_MARK.size(), TEMP_MARK.size());
    if (mark != TEMP_MARK) return false;
    const std::string_view random = name.substr(name.size() - TEMP_RANDOM);
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Removes temporary files of ours in `folder` that a killed process left behind: regular
// files (never what a link points at) of our own, with our name pattern, untouched for an
// hour. Failures are ignored; the left-over simply stays.
void remove_stale_temps(const fs::path& folder, const std::string& own) {
    std::error_code ec;
    const time_t now = ::time(nullptr);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (!is_our_temp_name(entry.filename().native()) || entry.native() == own) continue;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // The age protects a file that another process may still be writing: after 59 minutes it
        // stays, after 60 it goes. A time in the future gives a negative age and stays too.
        if (now - st.st_mtime < STALE_AFTER_SECONDS) continue;
        ::unlink(entry.c_str());
    }
}

// Whether this is the run's first write into `folder`. Kept for the whole process on purpose:
// "once per folder and run" is a fact about the run, and every writer on every thread shares it.
bool first_write_into(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    const std::lock_guard lock(mutex);
    return seen.insert(folder).second;
}

}  // namespace

// write() may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the other
// 6. A call broken off by a signal is repeated. On false, errno still holds the reason, and
// callers use it.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Follows links, so a link to nothing counts as absent, and so does a path that cannot be looked
// at.
bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_nonempty_file(const fs::path& path) {
    std::error_code ec;
    // file_size() reports a failure as the largest possible number, which is above 0, so the error
    // has to be checked after it.
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// A folder that cannot be opened gives an empty list, and an error on the way ends the list early;
// neither is reported to the caller.
std::vector<Listed> sorted_entries(const fs::path& folder) {
    std::vector<Listed> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        Listed entry;
        entry.name = it->path().filename().string();
        // The kind read with the listing; only a link or an unknown kind costs a stat.
        std::error_code kind_ec;
        // Links are followed, so a link to a file counts as regular, and a link to nothing is
        // neither regular nor a folder.
        entry.regular = it->is_regular_file(kind_ec) && !kind_ec;
        entry.folder = !entry.regular && it->is_directory(kind_ec) && !kind_ec;
        entries.push_back(std::move(entry));
    }
    // Folders are listed in no fixed order. This sorts by bytes, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return entries;
}

std::vector<std::string> sorted_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void make_folder(const fs::path& folder, std::string_view what) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The error decides and not the return value, which is false also when the folder was already
    // there.
    if (!ec) return;
    const std::string named = what.empty() ? std::string() : std::string(what) + " ";
    throw Error("Could not create " + named + folder.string() + ": " + ec.message() + ".");
}

namespace {

// Reads the open file `fd` to its end. A regular file of known size is read in one call (a
// read that returns fewer bytes than asked for has reached the end); files under /proc report
// size 0 and, like a file that grew since it was looked at, are read until they end. The
// limit holds either way.
std::optional<std::string> read_open_file(int fd, const std::function<std::optional<std::string>(std::string)>& unreadable,
                                          std::uint64_t limit) {
    const auto too_large = [&] { return unreadable("it is larger than " + size_text(limit)); };
    struct stat st {};
    // Asks the open descriptor and not the path, so the answer is about the very file that is
    // read, even if the name was given to another one in the meantime.
    if (::fstat(fd, &st) != 0) return unreadable(errno_text());
    if (!S_ISREG(st.st_mode)) return unreadable(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large();
    std::string data;
    const auto expected = static_cast<std::size_t>(st.st_size);
    // The extra byte leaves room to notice growth: a file of 100 bytes is asked for 101, and
    // getting exactly 100 ends the loop. It also gives a file of reported size 0 a buffer to start
    // with.
    data.resize(expected + 1);
    std::size_t used = 0;
    while (true) {
        if (used == data.size()) {
            if (used > limit) return too_large();
            // Growth stops at one byte above the limit, which is enough to tell that a file is too
            // large. With a limit of 100 and a reported size of 0 the buffer goes from 1 to 101
            // bytes; once 101 are read, the check above refuses the file.
            data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(used * 2, 4096), limit + 1)));
        }
        const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unreadable(errno_text());
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (expected > 0 && used == expected) break;  // the whole file, as its size said
    }
    if (used > limit) return too_large();
    data.resize(used);
    return data;
}

// Opens `path` (relative to the folder `at`, or AT_FDCWD) and reads it as read_open_file does.
std::optional<std::string> open_and_read(int at, const char* path, std::string* why, std::uint64_t limit) {
    // Callers that do not need the reason pass a null `why`.
    const auto unreadable = [why](std::string reason) -> std::optional<std::string> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // Non-blocking, so a FIFO swapped in after the look before cannot make us wait.
    const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return unreadable(errno_text());
    // Closes the descriptor on each way out of read_open_file(), also when growing the buffer
    // throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return read_open_file(fd, unreadable, limit);
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path, std::string* why, std::uint64_t limit) {
    // Looked at before opening: opening a FIFO for reading waits until something writes, and
    // opening a device can have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (why) *why = errno_text();
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        if (why) *why = "it is larger than " + size_text(limit);
        return std::nullopt;
    }
    return open_and_read(AT_FDCWD, path.c_str(), why, limit);
}

// For names that a listing has already shown to be regular files, so the look before opening is
// left out. The checks on the open descriptor still refuse anything else.
std::optional<std::string> read_listed_file(const fs::path& path, std::string* why, std::uint64_t limit) {
    return open_and_read(AT_FDCWD, path.c_str(), why, limit);
}

// A folder that cannot be opened is no error here: fd_ stays negative, and the methods then go by
// path_.
OpenFolder::OpenFolder(const fs::path& folder)
    : path_(folder), fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// Names are looked up from the open folder, which spares walking the whole path for each file and
// stays with the same folder if it is renamed meanwhile.
std::optional<std::string> OpenFolder::read_listed(const std::string& name, std::string* why, std::uint64_t limit) const {
    if (fd_ < 0) return read_listed_file(path_ / name, why, limit);
    return open_and_read(fd_, name.c_str(), why, limit);
}

// Links are followed in both branches, so a link to nothing counts as missing.
bool OpenFolder::has(const std::string& relative) const {
    if (fd_ < 0) return files::exists(path_ / relative);
    struct stat st {};
    return ::fstatat(fd_, relative.c_str(), &st, 0) == 0;
}

std::optional<std::string> read_trimmed(const fs::path& path) {
    const auto data = read_file(path);
    if (!data) return std::nullopt;
    return text::trimmed(*data);
}

AtomicFile::AtomicFile(const fs::path& link_or_path, Links links) : path_(link_or_path) {
    if (std::error_code ec; links == Links::follow && fs::is_symlink(link_or_path, ec)) {
        path_ = fs::canonical(link_or_path, ec);
        if (ec) throw Error("Could not write " + link_or_path.string() + ": " + ec.message() + ".");
    }
    const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
    temp_ = (folder / ("." + path_.filename().string() + ".tmp-XXXXXX")).string();
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) throw Error("Could not create a temporary file beside " + path_.string() + ": " + errno_text() + ".");
    if (first_write_into(folder.string())) remove_stale_temps(folder, temp_);
}

// After a commit or a failure both members are already cleared and nothing happens here. Otherwise
// the write was given up, and the temporary file goes.
AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
    if (!write_all(fd_, bytes)) fail(errno_text());
}

void AtomicFile::commit(std::optional<fs::perms> mode) { finish(mode, nullptr); }

void AtomicFile::commit(fs::perms mode, std::timespec accessed, std::timespec modified) {
    const std::timespec times[2] = {accessed, modified};
    finish(mode, times);
}

void AtomicFile::finish(std::optional<fs::perms> mode, const std::timespec* times) {
    // The mode comes from the caller, else from the file being replaced, else from the process's
    // umask, as for any new file: 0666 with a umask of 022 gives 0644.
    mode_t bits = 0;
    struct stat st {};
    if (mode) {
        bits = static_cast<mode_t>(*mode & fs::perms::mask);
    } else if (::stat(path_.c_str(), &st) == 0) {
        bits = st.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        bits = 0666 & ~mask;
    }
    // The times go last: writing would set the modification time again.
    if (::fchmod(fd_, bits) != 0 || (times && ::futimens(fd_, times) != 0) || ::fsync(fd_) != 0) fail(errno_text());
    // The data has been flushed before the rename, so after a crash the name does not lead to a
    // half-written file. fd_ is cleared before close(), because fail() would otherwise close the
    // same number again.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno_text());
    // The name was moved to the target, so the destructor has nothing to remove.
    temp_.clear();
}

void AtomicFile::fail(const std::string& reason) {
    // Never returns normally. The reason arrives as finished text, since closing and removing may
    // change errno.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    ::unlink(temp_.c_str());
    temp_.clear();
    throw Error("Could not write " + path_.string() + ": " + reason + ".");
}

void write_atomic(const fs::path& path, std::string_view bytes) {
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

void copy_file(const fs::path& from, const fs::path& to, Links links) {
    const auto failed = [&](const std::string& reason) {
        return Error("Could not copy " + from.string() + " to " + to.string() + ": " + reason + ".");
    };
    // Non-blocking, so a FIFO in the file's place cannot make the copy wait; only a regular
    // file is copied. The times are taken before reading, which may itself set the access time.
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw failed(errno_text());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw failed(errno_text());
    if (!S_ISREG(st.st_mode)) throw failed(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
    AtomicFile out(to, links);
    std::string buffer(std::size_t{1} << 20, '\0');
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failed(errno_text());
        }
        if (n == 0) break;
        out.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    out.commit(static_cast<fs::perms>(st.st_mode & 07777), st.st_atim, st.st_mtim);
}

void check_replaceable(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;  // missing: nothing to protect; other errors show at the write
    if (st.st_uid != ::geteuid()) {
        throw Error(file.string() + " belongs to another user, so Kestrune left it as it is.");
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        throw Error(file.string() + " is read-only, so Kestrune left it as it is; make it writable to save these settings.");
    }
}

namespace {

bool is_regular_here(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void back_up(const fs::path& file, const fs::path& copy, Existing existing) {
    check_replaceable(file);
    // Only a regular file of the same name holds an older state; a link planted there is
    // replaced like anything else.
    if (existing == Existing::keep && is_regular_here(copy)) return;
    files::copy_file(file, copy, Links::replace);
}

namespace {

fs::path dated_backup_path(const fs::path& file, std::string_view base, char separator, std::string_view suffix) {
    const QString pattern = QStringLiteral("yyyyMMdd") + QChar::fromLatin1(separator) + QStringLiteral("HHmmss");
    // Local time, to the second. The base "config" with '_' and ".json" gives
    // "config_backup_YYYYMMDD_HHMMSS.json", the form that dated_backup_stamp() reads back.
    const std::string stamp = QDateTime::currentDateTime().toString(pattern).toStdString();
    return file.parent_path() / (std::string(base) + "_backup_" + stamp + std::string(suffix));
}

}  // namespace

namespace {

// The names of the dated backups in each folder, listed from the folder once per run and kept
// up to date as backups are made and removed here, so that keeping only the newest costs no
// listing of a folder of thousands of game files at every write. Another program's backups
// made meanwhile are found at the next run.
class BackupNames {
public:
    // The dated backups of one file, oldest first.
    std::vector<std::string> of(const fs::path& folder, std::string_view base, std::string_view suffix) {
        std::vector<std::pair<std::string, std::string>> found;  // stamp, name
        for (const auto& name : listed(folder)) {
            if (auto stamp = dated_backup_stamp(name, base, suffix)) found.emplace_back(std::move(*stamp), name);
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> names;
        for (auto& [stamp, name] : found) names.push_back(std::move(name));
        return names;
    }
    void added(const fs::path& folder, const std::string& name) { listed(folder).insert(name); }
    void removed(const fs::path& folder, const std::string& name) { listed(folder).erase(name); }

private:
    std::set<std::string>& listed(const fs::path& folder) {
        auto found = folders_.find(folder.string());
        if (found != folders_.end()) return found->second;
        std::set<std::string> names;
        for (auto& name : sorted_names(folder)) {
            if (name.find("_backup_") != std::string::npos) names.insert(std::move(name));
        }
        return folders_.emplace(folder.string(), std::move(names)).first->second;
    }

    std::map<std::string, std::set<std::string>> folders_;
};

// Process-wide like the folders themselves; every writer on every thread shares it.
template <class Work>
auto with_backup_names(Work work) {
    static std::mutex mutex;
    static BackupNames names;
    const std::lock_guard lock(mutex);
    return work(names);
}

// Keeps the first dated backup of the file and the KEPT_BACKUPS newest; removes the others,
// regular files only (never what a link points at). A removal that fails leaves that copy.
void keep_newest(const fs::path& copy, std::string_view base, std::string_view suffix) {
    const fs::path folder = copy.parent_path();
    with_backup_names([&](BackupNames& names) {
        names.added(folder, copy.filename().string());
        const auto all = names.of(folder, base, suffix);
        if (all.size() <= KEPT_BACKUPS + 1) return 0;
        for (std::size_t i = 1; i + KEPT_BACKUPS < all.size(); ++i) {
            const fs::path old = folder / all[i];
            if (is_regular_here(old) && ::unlink(old.c_str()) != 0 && errno != ENOENT) continue;
            names.removed(folder, all[i]);
        }
        return 0;
    });
}

}  // namespace

fs::path back_up_dated(const fs::path& file, std::string_view base, char separator, std::string_view suffix) {
    const fs::path copy = dated_backup_path(file, base, separator, suffix);
    back_up(file, copy, Existing::keep);
    keep_newest(copy, base, suffix);
    return copy;
}

fs::path back_up_dated(const fs::path& file, std::string_view base, char separator, std::string_view suffix,
                       const fs::path& same_copy) {
    check_replaceable(file);
    const fs::path copy = dated_backup_path(file, base, separator, suffix);
    // Following a link in same_copy's place: the name must share the file's bytes, not the link.
    const auto link = [&] { return ::linkat(AT_FDCWD, same_copy.c_str(), AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW) == 0; };
    bool made = link();
    // A copy of this second is there already: it holds the older state, so it stays. Anything
    // else by that name (a link planted there) is replaced, never written through.
    if (!made && errno == EEXIST && !is_regular_here(copy) && ::unlink(copy.c_str()) == 0) made = link();
    if (!made && !is_regular_here(copy)) back_up(file, copy, Existing::keep);
    keep_newest(copy, base, suffix);
    return copy;
}

fs::path back_up_absent(const fs::path& file, std::string_view base, char separator, std::string_view suffix,
                        std::string_view nothing) {
    const fs::path copy = dated_backup_path(file, base, separator, suffix);
    if (!is_regular_here(copy)) write_atomic(copy, nothing);
    keep_newest(copy, base, suffix);
    return copy;
}

std::optional<std::string> dated_backup_stamp(std::string_view name, std::string_view base, std::string_view suffix) {
    const std::string head = std::string(base) + "_backup_";
    // YYYYMMDD, one separator ("_" or "-"), HHMMSS
    if (name.size() != head.size() + 15 + suffix.size() || !name.starts_with(head) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    // The length check above is exact, so these 15 characters lie between head and suffix, and the
    // two cannot overlap.
    const std::string_view stamp = name.substr(head.size(), 15);
    if (stamp[8] != '_' && stamp[8] != '-') return std::nullopt;
    std::string digits;
    for (size_t i = 0; i < stamp.size(); ++i) {
        if (i == 8) continue;
        if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
        digits += stamp[i];
    }
    // The separator is left out, so the 14 digits of stamps written with "_" and with "-" compare
    // as text in order of time.
    return digits;
}

bool is_plain_file_name(std::string_view name) {
    // Refuses what could lead out of a folder when joined to it, such as ".." or "a/b". A zero
    // byte would cut the name short in system calls. Hidden names like ".config" pass.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string sha256_hex(std::string_view bytes) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

std::optional<std::string> sha256_file(const fs::path& path) {
    if (!is_regular(path)) return std::nullopt;  // a FIFO would keep us waiting
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[1 << 16];
    // The last block is usually short and ends the stream, but its bytes still count: 100000 bytes
    // are hashed as 65536 and then 34464.
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0) hash.addData(QByteArrayView(buffer, in.gcount()));
    }
    // Reaching the end sets other flags than a read error does, so this catches just a file that
    // broke off, whose hash would be wrong.
    if (in.bad()) return std::nullopt;
    return hash.result().toHex().toStdString();
}

std::string today_yyyymmdd() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString(); }

}  // namespace kestrune::base::files
