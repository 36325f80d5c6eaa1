#include "kestrune/online/updates.h"
#include "kestrune/online/updates_signature.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <QCryptographicHash>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kestrune::online::updates {

namespace {

using base::text::trimmed;
using base::text::lower;

// Undecodable bytes become U+FFFD, as the checksum list is plain text meant for people too.
std::string utf8_replacing(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8().toStdString();
}

// "123" → 123, "" → 0; anything else is not a size.
std::uint64_t content_length(const https::Response& response, const std::string& url) {
    const std::string text = trimmed(response.header("content-length").value_or(""));
    if (text.empty()) return 0;
    if (!base::text::all_digits(text) || text.size() > 18) throw Error("The server sent a Content-Length for " + url + " that is not a number.");
    return std::stoull(text);
}

// Streams the AppImage into `file`, hashing while writing; returns the lower-case digest.
std::string stream_to_file(const std::string& url, base::files::AtomicFile& file, const std::function<void(int)>& progress,
                           const DownloadLimits& limits) {
    https::Request request;
    request.url = url;
    request.timeout = limits.appimage_timeout;
    request.deadline = limits.appimage_deadline;
    request.https_only = true;
    https::Response response = https::open(request);
    const std::uint64_t size = content_length(response, url);
    const auto too_large = [&] {
        return Error("The download from " + url + " is larger than " + std::to_string(limits.appimage_ceiling >> 20) +
                     " MB, so it was thrown away.");
    };
    if (size > limits.appimage_ceiling) throw too_large();

    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::uint64_t received = 0;
    for (;;) {
        const std::string chunk = response.read(limits.chunk_size);
        if (chunk.empty()) break;
        received += chunk.size();
        if (received > limits.appimage_ceiling) throw too_large();
        file.write(chunk);
        hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(chunk.size())));
        if (size > 0 && progress) progress(static_cast<int>(std::min<std::uint64_t>(99, received * 100 / size)));
    }
    return hash.result().toHex().toStdString();
}

// The checksum list decides what gets installed, and it comes from the same server as the
// download, so it counts only when the release key signed it, and only for a version newer
// than this one: an old release, however well signed, is not installed over a newer program.
void trust_sums(const std::string& sums, const std::string& sums_address, const Release& release, std::string_view current,
                const DownloadLimits& limits) {
    const signature::PublicKey key = signature::release_key();
    https::Request request;
    request.url = sums_address + ".minisig";
    request.timeout = limits.sums_timeout;
    request.https_only = true;
    std::string minisig;
    try {
        minisig = https::open(request).read_all(limits.signature_ceiling);
    } catch (const Error& error) {
        throw Error(std::string("The release's signature could not be fetched, so the update was refused: ") + error.what());
    }
    const auto verified = signature::verify(sums, minisig, key);
    const std::string version = signature::signed_version(verified.trusted_comment);
    if (version_tuple(version).empty()) {
        throw Error("The release's signature does not say which version it is for, so the update was refused.");
    }
    if (!is_newer(version, current)) {
        throw Error("The signed release is version " + version + ", which is not newer than this one (" + std::string(current) +
                    "), so the update was refused.");
    }
    if (version_tuple(version) != version_tuple(release.version)) {
        throw Error("The signed release is version " + version + ", not the announced " + release.version +
                    ", so the update was refused.");
    }
}

// The rename is on disk once the folder is: a crash right after an update then starts the
// new AppImage, not the old one again. A folder that cannot be opened keeps the rename all
// the same; it only may not survive a crash.
void sync_folder(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// This process's environment.
Environment current_environment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives A the value "b=c".
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

}  // namespace

std::optional<fs::path> running_appimage() {
    const char* value = std::getenv("APPIMAGE");
    if (!value || !*value) return std::nullopt;
    if (!base::files::is_regular(value)) return std::nullopt;
    return fs::path(value);
}

bool can_replace(const fs::path& path) {
    // A bare file name has an empty parent path, which access() would reject, so the current
    // folder stands in. The folder matters because a rename over the target changes the folder's
    // entries.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return ::access(path.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
}

std::map<std::string, std::string> parse_sums(std::string_view text) {
    std::map<std::string, std::string> sums;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.size() < 66 || !std::all_of(line.begin(), line.begin() + 64, base::text::is_hex_digit)) continue;
        std::size_t i = 64;
        if (line[i] != ' ' && line[i] != '\t') continue;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] == '*') ++i;
        const std::string name = line.substr(i);
        if (name.empty()) continue;
        sums[name] = lower(line.substr(0, 64));
    }
    return sums;
}

fs::path download_appimage(const Release& release, const fs::path& target, const std::function<void(int)>& progress,
                           const std::string& sums_url, const DownloadLimits& limits, std::string_view current) {
    const std::string& url = release.appimage;
    const auto slash = url.rfind('/');
    const std::string file_name = slash == std::string::npos ? url : url.substr(slash + 1);
    const std::string sums_address =
        !sums_url.empty() ? sums_url : (slash == std::string::npos ? std::string() : url.substr(0, slash)) + "/SHA256SUMS";

    // The program replaces itself with what it downloads, so nothing is fetched over a
    // connection that anyone on the way could answer.
    for (const std::string* address : {&sums_address, &url}) {
        if (!https::is_https(*address)) {
            throw Error(*address + " is not a secure https: address, so the update was not downloaded.");
        }
    }

    https::Request sums_request;
    sums_request.url = sums_address;
    sums_request.timeout = limits.sums_timeout;
    sums_request.deadline = limits.sums_deadline;
    sums_request.https_only = true;
    const std::string sums_bytes = https::open(sums_request).read_all(limits.sums_ceiling);
    trust_sums(sums_bytes, sums_address, release, current, limits);
    const auto sums = parse_sums(utf8_replacing(sums_bytes));
    const auto expected = sums.find(file_name);
    if (expected == sums.end()) {
        throw Error("SHA256SUMS doesn't list " + file_name + ", so the download can't be checked.");
    }

    // The program's own file is replaced like any other (files::AtomicFile), but here the
    // new contents are streamed in as they come, checked against the published checksum
    // before the swap, and made executable: an AppImage keeps its permission bits, with
    // execute for everyone added.
    base::files::AtomicFile file(target);
    const std::string digest = stream_to_file(url, file, progress, limits);
    if (digest != expected->second) {
        throw Error("The download doesn't match its SHA-256 checksum, so it was thrown away. Try again later.");
    }
    struct stat st {};
    const mode_t mode = (::stat(file.path().c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755) | 0755;
    file.commit(static_cast<fs::perms>(mode));
    sync_folder(target);
    if (progress) progress(100);
    return target;
}

Environment restart_env(const Environment& environment) {
    Environment clean = environment;
    // The AppImage runtime mounts or unpacks the program into APPDIR (also for
    // --appimage-extract-and-run); the program never unpacks itself anywhere else.
    std::vector<std::string> inside;
    // An empty folder must not get into `inside`: every value contains the empty string, so all
    // variables would be erased below.
    if (const auto appdir = environment.find("APPDIR"); appdir != environment.end() && !appdir->second.empty()) {
        inside.push_back(appdir->second);
    }
    for (const char* name : {"APPIMAGE", "APPDIR", "ARGV0", "OWD"}) clean.erase(name);
    if (!inside.empty()) {
        std::erase_if(clean, [&](const auto& entry) {
            // A variable is removed as a whole when the folder appears anywhere in its value, even
            // as one entry of a list.
            return std::any_of(inside.begin(), inside.end(),
                               [&](const std::string& folder) { return entry.second.find(folder) != std::string::npos; });
        });
    }
    // Runs after the removal above, so the restored value replaces a path into the mount, and an
    // original that itself points there is already gone.
    if (const auto original = clean.find("LD_LIBRARY_PATH_ORIG"); original != clean.end()) {
        // Copied first, because erasing the entry destroys its string.
        const std::string value = original->second;
        clean.erase(original);
        clean["LD_LIBRARY_PATH"] = value;
    }
    return clean;
}

Environment restart_env() { return restart_env(current_environment()); }

}  // namespace kestrune::online::updates
