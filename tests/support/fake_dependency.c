/* Defines a single function with external linkage that returns 1. */
int kestrune_fake_dependency(void) { return 1; }
