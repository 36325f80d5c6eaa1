// The main of every GoogleTest program: GoogleTest's own, after moving the state folder out of
// the real home.

#include "support/private_state.h"

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    testing_support::use_private_state_folder();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
