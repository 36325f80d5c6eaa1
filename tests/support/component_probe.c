// A stand-in for the program library that loads fine but whose check of the other on-demand
// components reports one missing (KESTRUNE_PROBE=missing) or crashes (KESTRUNE_PROBE=crash),
// so the self-test's handling of its child process can be checked for real.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int kestrune_program_main(int argc, char** argv) { (void)argc; (void)argv; return 0; }

int kestrune_program_components(int fd) {
    const char* probe = getenv("KESTRUNE_PROBE");
    if (probe && strcmp(probe, "crash") == 0) raise(SIGSEGV);
    static const char line[] = "HTTPS client with TLS\n";
    if (probe && strcmp(probe, "missing") == 0) return write(fd, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
    return 0;
}
