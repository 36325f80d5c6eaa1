#include "kestrunectl/common.h"

#include "kestrune/error.h"

namespace kestrunectl {

int cmd_system(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_monitor(const Args&) { throw kestrune::Error("This command is not available yet."); }

}  // namespace kestrunectl
