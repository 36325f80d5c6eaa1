#pragma once

namespace testing_support {

// Points XDG_STATE_HOME (where file locks and Proton logs go) at a fresh temporary folder for
// the rest of the process and the programs it starts, so that no test leaves anything in the
// real home; the folder is removed when the process exits. Called first by each test main.
void use_private_state_folder();

}  // namespace testing_support
