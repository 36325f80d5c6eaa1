/* Passes on the result of a function that is only declared here, so linking or loading has to
   supply it. */
int kestrune_fake_dependency(void);
int kestrune_program_main(int argc, char** argv) { (void)argc; (void)argv; return kestrune_fake_dependency(); }
