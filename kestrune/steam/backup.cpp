/*
 * Backs up a Steam file under its own stem and a date, ending ".vdf".
 */
#include "kestrune/steam/backup.h"

#include "kestrune/base/files.h"

namespace kestrune::steam {

fs::path back_up(const fs::path& file, char separator) {
    return base::files::back_up_dated(file, file.stem().string(), separator, ".vdf");
}

}  // namespace kestrune::steam
