#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/launch/values.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Kestrune's own files that a launch refers to: the per-game CAS file and the global vkBasalt
// file of the sharpening settings, and the Proton log folder. Working out a launch writes
// nothing; the save that writes a launcher's file creates what its variables name, just before.
namespace kestrune::launch::launch_files {

namespace fs = std::filesystem;

// Where Kestrune keeps them.
struct Folders {
    fs::path config;       // the CAS and vkBasalt files
    fs::path proton_logs;  // what the Proton Logging option sets PROTON_LOG_DIR to
};

// The configuration folder and the Proton log folder of this user.
Folders own_folders();

// One file or folder a launch needs.
struct File {
    fs::path path;
    std::optional<std::string> content;  // the file's bytes; absent for a folder
    std::string what;                    // the folder as an error names it: "the configuration folder"

    bool operator==(const File&) const = default;
};

// The files and folders of Kestrune's own that the variables name, each once, in the order of
// the variables. A configuration file counts only directly in `folders.config` under a name
// Kestrune gives it ("kestrune-cas-35.conf", "vkbasalt-light.conf"), and a log folder only when
// it is `folders.proton_logs` itself: a file the user pointed at anywhere else is never ours.
std::vector<File> needed(const values::Env& env, const Folders& folders = own_folders());

// The same for what is about to be saved. A value the user wrote in shell syntax counts when it
// is plain literal text.
std::vector<File> needed(const launch::Parts& parts, const Folders& folders = own_folders());

// Appends the files of `more` that `into` does not hold yet, keeping the first-seen order.
void add_new(std::vector<File>& into, const std::vector<File>& more);

// Creates each file and folder of `files` that is missing, folders with their parents and files
// written atomically. One that exists is left as it is, so a CAS file the user edited stays.
// Throws kestrune::Error when one cannot be created.
void create_missing(const std::vector<File>& files);

}  // namespace kestrune::launch::launch_files
