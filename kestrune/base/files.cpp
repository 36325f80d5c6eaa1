#include "kestrune/base/files.h"

#include "kestrune/base/error.h"
#include "kestrune/base/text.h"

#include <QCryptographicHash>
#include <QDate>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrune::files {

namespace {

std::string errno_text() { return std::strerror(errno); }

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

}  // namespace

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
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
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
    if (!ec) return;
    const std::string named = what.empty() ? std::string() : std::string(what) + " ";
    throw Error("Could not create " + named + folder.string() + ": " + ec.message() + ".");
}

std::optional<std::string> read_file(const fs::path& path) {
    // A folder opens as a stream on Linux and reports a nonsense size; it is not a file.
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size > 0) {
        data.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(data.data(), size);
        data.resize(static_cast<size_t>(in.gcount()));
    } else {
        // Files such as those under /proc report size 0; read them as a stream.
        in.clear();
        in.seekg(0);
        data.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (in.bad()) return std::nullopt;
    return data;
}

std::optional<std::string> read_trimmed(const fs::path& path) {
    const auto data = read_file(path);
    if (!data) return std::nullopt;
    return text::trimmed(*data);
}

AtomicFile::AtomicFile(const fs::path& link_or_path) : path_(link_or_path) {
    if (std::error_code ec; fs::is_symlink(link_or_path, ec)) {
        path_ = fs::canonical(link_or_path, ec);
        if (ec) throw Error("Could not write " + link_or_path.string() + ": " + ec.message() + ".");
    }
    const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
    temp_ = (folder / ("." + path_.filename().string() + ".tmp-XXXXXX")).string();
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) throw Error("Could not create a temporary file beside " + path_.string() + ": " + errno_text() + ".");
}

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
    mode_t bits = 0;
    struct stat st {};
    if (mode) {
        bits = static_cast<mode_t>(*mode & fs::perms::mask);
    } else if (::stat(path_.c_str(), &st) == 0) {
        bits = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        bits = 0666 & ~mask;
    }
    // The times go last: writing would set the modification time again.
    if (::fchmod(fd_, bits) != 0 || (times && ::futimens(fd_, times) != 0) || ::fsync(fd_) != 0) fail(errno_text());
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno_text());
    temp_.clear();
}

void AtomicFile::fail(const std::string& reason) {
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

void copy_file(const fs::path& from, const fs::path& to) {
    const auto failed = [&](const std::string& reason) {
        return Error("Could not copy " + from.string() + " to " + to.string() + ": " + reason + ".");
    };
    // The times are taken before reading, which may itself set the access time.
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) throw failed(errno_text());
    const auto bytes = read_file(from);
    if (!bytes) throw failed("it cannot be read");
    AtomicFile out(to);
    out.write(*bytes);
    out.commit(static_cast<fs::perms>(st.st_mode & 07777), st.st_atim, st.st_mtim);
}

void back_up(const fs::path& file, const fs::path& copy, Existing existing) {
    std::error_code ec;
    if (existing == Existing::keep && fs::exists(fs::symlink_status(copy, ec))) return;
    files::copy_file(file, copy);
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string sha256_hex(std::string_view bytes) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

std::optional<std::string> sha256_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0) hash.addData(QByteArrayView(buffer, in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    return hash.result().toHex().toStdString();
}

std::string today_yyyymmdd() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString(); }

}  // namespace kestrune::files
