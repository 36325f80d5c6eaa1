#include "kestrunectl/common.h"

#include "kestrune/error.h"

namespace kestrunectl {

int cmd_games(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_show(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_save(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_apply_global(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_set_proton(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_add_game(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_art(const Args&) { throw kestrune::Error("This command is not available yet."); }
int cmd_debug(const Args&) { throw kestrune::Error("This command is not available yet."); }

}  // namespace kestrunectl
