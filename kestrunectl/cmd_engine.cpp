#include "kestrunectl/common.h"

#include "kestrune/error.h"

namespace kestrunectl {

int cmd_parse(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_compose(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_global(const Args&) { throw kestrune::Error("This command is not available yet."); }

}  // namespace kestrunectl
