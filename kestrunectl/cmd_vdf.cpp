#include "kestrunectl/common.h"

#include "kestrune/error.h"

namespace kestrunectl {

int cmd_vdf_to_json(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_json_to_vdf(const Args&) { throw kestrune::Error("This command is not available yet."); }

}  // namespace kestrunectl
