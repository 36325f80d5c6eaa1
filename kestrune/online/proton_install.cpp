/*
 * Puts one published build into a tool folder in a fixed order: refuse bad addresses and names,
 * clear day-old left-overs, fetch the expected digest, stream the archive to disk while hashing
 * it, compare, unpack, and rename the result into place. The digest comes first because its length
 * picks the hash the download runs through. A Scratch object owns the temporary file and folder
 * inside the tool folder, so its destructor cleans up when a later step throws. Errors leave as
 * exceptions, and one cancel flag is passed along and polled between steps.
 */
#include "kestrune/online/proton_install.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/online/https_client.h"

#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kestrune::online::proton_install {

namespace {

using base::text::lower;
using base::text::trimmed;

// Rounds up, so a non-zero size never shows as 0 MB: 1 byte gives 1 MB and 1048577 bytes give 2
// MB.
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// What this install leaves in the tool folder while it works: removed on every way out but
// success, so a failure or a cancel leaves the folder as it was.
class Scratch {
public:
    explicit Scratch(const fs::path& folder, const std::string& name) {
        // mkdtemp overwrites the X's in place, so the string holds the real path afterwards. The
        // leading dot and the ".unpack-" part are what remove_stale_scratch looks for; change both
        // together.
        std::string dir_template = (folder / ("." + name + ".unpack-XXXXXX")).string();
        if (!::mkdtemp(dir_template.data())) {
            throw Error("Could not make a temporary folder in " + folder.string() + ": " + std::strerror(errno) + ".");
        }
        unpack_dir_ = dir_template;
        std::string file_template = (folder / ("." + name + ".download-XXXXXX")).string();
        fd_ = ::mkostemp(file_template.data(), O_CLOEXEC);
        if (fd_ < 0) {
            // The destructor does not run when a constructor throws, so the folder made above is
            // removed by hand. errno is saved first because the removal may change it.
            const int error = errno;
            std::error_code ignored;
            fs::remove_all(unpack_dir_, ignored);
            throw Error("Could not make a temporary file in " + folder.string() + ": " + std::strerror(error) + ".");
        }
        download_ = file_template;
    }
    // Runs after a successful install too: by then the build has been renamed out of the unpack
    // folder, and only the archive and what is left of that folder go.
    ~Scratch() {
        if (fd_ >= 0) ::close(fd_);
        std::error_code ignored;
        fs::remove(download_, ignored);
        // remove_all never follows links, so a link in the unpacked build cannot make it
        // remove anything outside.
        fs::remove_all(unpack_dir_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    int fd() const { return fd_; }
    const fs::path& download() const { return download_; }
    const fs::path& unpack_dir() const { return unpack_dir_; }
    // Closing explicitly lets a write error that only shows up at close stop the install, which
    // the destructor would ignore. Setting -1 keeps the destructor from closing the descriptor
    // again.
    void close_download() {
        if (fd_ >= 0 && ::close(fd_) != 0) throw Error("The download could not be written: " + std::string(std::strerror(errno)) + ".");
        fd_ = -1;
    }

private:
    fs::path unpack_dir_;
    fs::path download_;
    int fd_ = -1;
};

std::uint64_t content_length(const https::Response& response) {
    const std::string text = trimmed(response.header("content-length").value_or(""));
    // 0 stands for "not known". At most 18 digits always fit in 64 bits, so stoull cannot throw
    // here.
    if (text.empty() || !base::text::all_digits(text) || text.size() > 18) return 0;
    return std::stoull(text);
}

// A null flag means the install cannot be cancelled.
void check_cancel(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) throw Error("The installation was cancelled.");
}

// A GET of one of the release's files: https only, abandoned when the install is cancelled.
https::Request release_request(const std::string& url, double deadline, const Limits& limits, const std::atomic<bool>* cancel) {
    https::Request request;
    request.url = url;
    request.timeout = limits.timeout;
    request.deadline = deadline;
    request.https_only = true;
    request.cancel = cancel;
    return request;
}

std::string fetch_checksum(const proton_releases::Release& release, const Limits& limits, const std::atomic<bool>* cancel) {
    const auto request = release_request(release.checksum.url, limits.checksum_deadline, limits, cancel);
    const std::string text = https::open(request).read_all(limits.sums_ceiling);
    auto digest = checksum_for(text, release.archive.name);
    // Thrown before the scratch files exist and before the archive is requested.
    if (!digest) throw Error(release.checksum.name + " gives no checksum for " + release.archive.name + ", so the download can't be checked.");
    return *digest;
}

// Streams the archive into the scratch file, hashing as it goes; returns the digest.
std::string download(const proton_releases::Release& release, const fs::path& folder, Scratch& scratch, QCryptographicHash::Algorithm algorithm,
                     const ProgressFn& progress, const std::atomic<bool>* cancel, const Limits& limits) {
    https::Response response = https::open(release_request(release.archive.url, limits.archive_deadline, limits, cancel));
    std::uint64_t total = content_length(response);
    // The size from the release list stands in when the answer gives none. If that is 0 too, the
    // room check is skipped, percent stays at 0 and only max_total bounds the download.
    if (total == 0) total = release.archive.size;

    const auto free_space = limits.free_space ? limits.free_space(folder) : free_bytes(folder);
    // An archive of 400000000 bytes with factor 5 needs 2000000000, shown as 1908 MB. When the
    // free space cannot be told, the download goes ahead.
    const auto needed = static_cast<std::uint64_t>(static_cast<double>(total) * limits.space_factor);
    if (free_space && total > 0 && *free_space < needed) {
        throw Error("There isn't enough free space for " + release.name + " in " + folder.string() + ": it needs about " +
                    megabytes(needed) + " and " + megabytes(*free_space) + " are free.");
    }

    QCryptographicHash hash(algorithm);
    Progress report{0, total, 0, "downloading"};
    if (progress) progress(report);
    for (;;) {
        check_cancel(cancel);
        const std::string chunk = response.read(limits.chunk_size);
        if (chunk.empty()) break;
        // Counted and checked before writing, so the chunk that passes the limit never reaches the
        // disk.
        report.received += chunk.size();
        // A server that sends more than it announced, or more than any build, is not trusted
        // with the disk.
        if ((total > 0 && report.received > total) || report.received > limits.unpack.max_total) {
            throw Error("The server sent more than the size of " + release.archive.name + ", so the download was stopped.");
        }
        if (!base::files::write_all(scratch.fd(), chunk)) {
            throw Error("The download could not be written to " + folder.string() + ": " + std::strerror(errno) + ".");
        }
        hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(chunk.size())));
        // Capped at 99 because 100 is kept for the build being in place: 50 of 200 bytes gives 25,
        // and 200 of 200 gives 99.
        if (total > 0) report.percent = static_cast<int>(std::min<std::uint64_t>(99, report.received * 100 / total));
        if (progress) progress(report);
    }
    check_cancel(cancel);
    // The file must be complete on this side before install hands its path to the unpacker.
    scratch.close_download();
    return hash.result().toHex().toStdString();
}

// A process that was killed while installing leaves its temporary file and folder behind; the
// next install into the same folder removes such left-overs of ours once they are a day old
// (a download in progress writes to its file far more often). Nothing else is touched.
void remove_stale_scratch(const fs::path& folder) {
    const auto now = fs::file_time_type::clock::now();
    for (const auto& name : base::files::sorted_names(folder)) {
        if (name.front() != '.' || (name.find(".unpack-") == std::string::npos && name.find(".download-") == std::string::npos)) continue;
        std::error_code failed;
        const fs::path path = folder / name;
        // A symlink counts as changed just now, so it is left alone and the age of its target is
        // not read.
        const auto changed = fs::symlink_status(path, failed).type() == fs::file_type::symlink ? now : fs::last_write_time(path, failed);
        // An entry whose time cannot be read is skipped, not removed.
        if (failed || now - changed < std::chrono::hours(24)) continue;
        fs::remove_all(path, failed);
        if (!failed) diag("[proton] Removed the left-over " + path.string());
    }
}

}  // namespace

std::optional<std::uint64_t> free_bytes(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<std::string> checksum_for(std::string_view text, std::string_view file_name) {
    std::optional<std::string> only;
    int lines = 0;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string digest, name;
        if (!(words >> digest)) continue;
        words >> name;
        // Checksum tools put '*' before the name of a file read in binary mode; it is not part of
        // the name.
        if (!name.empty() && name.front() == '*') name.erase(0, 1);
        // Lines that do not start with 64 or 128 hex digits, such as headings, are passed over and
        // not counted.
        const bool hex = (digest.size() == 128 || digest.size() == 64) &&
                         std::all_of(digest.begin(), digest.end(), base::text::is_hex_digit);
        if (!hex) continue;
        ++lines;
        const auto slash = name.rfind('/');
        // "./build/x.tar.gz" is compared as "x.tar.gz".
        if (slash != std::string::npos) name = name.substr(slash + 1);
        if (name == file_name) return lower(digest);
        only = lower(digest);
    }
    // With two or more digests and no matching name there is no telling which one applies, so the
    // answer is absent.
    if (lines == 1) return only;
    return std::nullopt;
}

fs::path install(const proton_releases::Release& release, const fs::path& tools_folder, const ProgressFn& progress,
                 const std::atomic<bool>* cancel, const Limits& limits) {
    // A build is a program the launcher runs: it only comes over a connection nobody on the way
    // can answer, and only when it matches the checksum published with it.
    for (const std::string* address : {&release.archive.url, &release.checksum.url}) {
        if (!https::is_https(*address)) throw Error(*address + " is not a secure https: address, so the build was not downloaded.");
    }
    // The name becomes part of the paths built below, so it is checked before the first of them.
    if (!base::files::is_plain_file_name(release.name) || release.name.front() == '.') {
        throw Error("The release names its build \"" + base::text::one_line(release.name) + "\", which is not a folder name.");
    }
    base::files::make_folder(tools_folder, "the tool folder");
    // An early answer that saves a long download; the rename at the end settles it for the folder
    // name found in the archive.
    if (base::files::exists(tools_folder / release.name)) throw Error(release.name + " is installed in " + tools_folder.string() + " already.");

    remove_stale_scratch(tools_folder);
    const std::string expected = fetch_checksum(release, limits, cancel);
    Scratch scratch(tools_folder, release.name);
    // checksum_for returns 128 or 64 digits, so anything but 128 is SHA-256.
    const auto algorithm = expected.size() == 128 ? QCryptographicHash::Sha512 : QCryptographicHash::Sha256;
    const std::string digest = download(release, tools_folder, scratch, algorithm, progress, cancel, limits);
    // Both sides are lower-case hex, so a plain comparison is enough. Nothing is unpacked before
    // this check.
    if (digest != expected) {
        throw Error("The download of " + release.name + " doesn't match its published checksum, so it was thrown away. Try again later.");
    }
    if (progress) progress({0, 0, 99, "unpacking"});
    const std::string top = archive::unpack_build(scratch.download(), scratch.unpack_dir(), limits.unpack, cancel);
    // A build the launchers can run has its proton script at the top of its folder.
    if (!base::files::is_regular(scratch.unpack_dir() / top / "proton")) {
        throw Error("The archive of " + release.name + " holds no Proton build (there is no proton script in " + top + ").");
    }
    const fs::path target = tools_folder / top;
    // The last point where a cancel counts; after the rename the install is complete.
    check_cancel(cancel);
    // Source and target share the tool folder, so the build appears in one step. RENAME_NOREPLACE
    // makes the call fail with EEXIST if the target turned up in the meantime, instead of
    // replacing it.
    if (::renameat2(AT_FDCWD, (scratch.unpack_dir() / top).c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) throw Error(top + " is installed in " + tools_folder.string() + " already.");
        throw Error("The build could not be put in place in " + tools_folder.string() + ": " + std::strerror(errno) + ".");
    }
    diag("[proton] Installed " + top + " into " + tools_folder.string());
    if (progress) progress({0, 0, 100, "done"});
    return target;
}

}  // namespace kestrune::online::proton_install
