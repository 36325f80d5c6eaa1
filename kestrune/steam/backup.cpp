#include "kestrune/steam/backup.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"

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
    // Two writes within one second share a backup name. The earlier copy holds the older
    // state (possibly the user's own file from before our first write), so it is kept.
    std::error_code ec;
    if (fs::exists(backup, ec)) return;
    struct stat st {};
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
