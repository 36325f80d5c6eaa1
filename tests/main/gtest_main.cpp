// The main of every GoogleTest program: GoogleTest's own, after moving the state folder out of
// the real home.

#include "support/private_state.h"

#include <gmock/gmock.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing_support::use_private_state_folder();
    // Heroic and Lutris are looked for under these; a test that moves HOME alone means the
    // folders under it, not the ones of whoever runs the tests.
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
