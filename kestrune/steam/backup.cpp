#include "kestrune/steam/backup.h"

#include "kestrune/base/files.h"

#include <QDateTime>

namespace kestrune::steam {

fs::path back_up(const fs::path& file, char separator) {
    const QString pattern = QStringLiteral("yyyyMMdd") + QChar::fromLatin1(separator) + QStringLiteral("HHmmss");
    const std::string stamp = QDateTime::currentDateTime().toString(pattern).toStdString();
    const fs::path backup = file.parent_path() / (file.stem().string() + "_backup_" + stamp + ".vdf");
    files::back_up(file, backup, files::Existing::keep);
    return backup;
}

}  // namespace kestrune::steam
