#include "kestrunectl/common.h"

#include "kestrune/error.h"

namespace kestrunectl {

int cmd_check_update(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_sync_profiles(const Args&) { throw kestrune::Error("This command is not available yet."); }

}  // namespace kestrunectl
