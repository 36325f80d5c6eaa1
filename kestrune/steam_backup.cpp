/*
 * Builds local-time stamps, copies a file together with its access and modification times, and
 * creates folders. A failed stat, time update or folder creation throws Error with the path and
 * the system's reason.
 */
#include "kestrune/steam_backup.h"

#include "kestrune/error.h"
#include "kestrune/files.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrune::steam {

std::string backup_stamp(char separator) {
    const QString pattern = QStringLiteral("yyyyMMdd") + QChar::fromLatin1(separator) + QStringLiteral("HHmmss");
    return QDateTime::currentDateTime().toString(pattern).toStdString();
}

void back_up(const fs::path& file, const fs::path& backup) {
    struct stat st {};
    // The times are read before the copy, because reading the file in order to copy it can itself
    // move its access time.
    if (::stat(file.c_str(), &st) != 0)
        throw Error("Could not back up " + file.string() + ": " + std::strerror(errno) + ".");
    files::copy_file(file, backup);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, backup.c_str(), times, 0) != 0)
        throw Error("Could not back up " + file.string() + ": " + std::strerror(errno) + ".");
}

void ensure_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error("Could not create the folder " + folder.string() + ": " + ec.message() + ".");
}

}  // namespace kestrune::steam
