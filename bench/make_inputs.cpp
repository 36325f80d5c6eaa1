// Writes the inputs of bench/compare.sh, so the script and the benchmarks time the same files.
//
//   kestrune_bench_inputs localconfig FILE   a 10,000-game localconfig.vdf (about 5.1 MB)
//   kestrune_bench_inputs home FOLDER        the big home: FOLDER/home and FOLDER/data

#include "big_home.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "localconfig") != 0 && std::strcmp(argv[1], "home") != 0)) {
        std::fprintf(stderr, "usage: kestrune_bench_inputs localconfig FILE | home FOLDER\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "localconfig") == 0) {
            std::ofstream(argv[2], std::ios::binary) << bench::big_localconfig(10000);
        } else {
            bench::write_big_home(argv[2]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrune_bench_inputs: %s\n", error.what());
        return 1;
    }
    return 0;
}
