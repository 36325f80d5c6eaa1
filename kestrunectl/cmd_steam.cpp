#include "kestrunectl/common.h"

#include "kestrune/error.h"

namespace kestrunectl {

int cmd_steam(const Args&) { throw kestrune::Error("This command is not available yet."); }

}  // namespace kestrunectl
