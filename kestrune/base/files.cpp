#include "kestrune/base/files.h"

#include "kestrune/base/error.h"

#include <QCryptographicHash>
#include <QDate>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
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

void write_atomic(const fs::path& link_or_path, std::string_view bytes) {
    // A file kept behind a symbolic link is replaced where it really lives, so the link
    // survives and keeps pointing at the new contents.
    fs::path path = link_or_path;
    if (std::error_code ec; fs::is_symlink(link_or_path, ec)) {
        path = fs::canonical(link_or_path, ec);
        if (ec) throw Error("Could not write " + link_or_path.string() + ": " + ec.message() + ".");
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw Error("Could not create a temporary file beside " + path.string() + ": " + errno_text() + ".");

    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    bool ok = write_all(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const std::string reason = ok ? std::string() : errno_text();
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = reason.empty() ? errno_text() : reason;
        ::unlink(temp.c_str());
        throw Error("Could not write " + path.string() + ": " + why + ".");
    }
}

void copy_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw Error("Could not copy " + from.string() + " to " + to.string() + ": " + ec.message() + ".");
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
