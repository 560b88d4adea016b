#pragma once

// Runs a program in a folder of its own, as the end-to-end tests run the snapora binary.

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

enum class Stdout { ToFile, Inherited };

// Runs arguments (the program first) with folder as its working folder and waits for it; the
// exit status, or -1. The roll's thumbnails go to folder/cache, not the desktop's cache, what
// is kept of the user's data (photos not saved) to folder/data, and `environment` adds further
// variables. Standard error goes to stderr.txt there, standard
// output to stdout.txt unless it is inherited.
inline int runIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                 std::vector<std::pair<std::string, std::string>> environment = {},
                 Stdout out = Stdout::ToFile) {
    environment.emplace_back("XDG_CACHE_HOME", (folder / "cache").string());
    environment.emplace_back("XDG_DATA_HOME", (folder / "data").string());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        for (auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        if (out == Stdout::ToFile && !freopen("stdout.txt", "w", stdout)) _exit(127);
        if (!freopen("stderr.txt", "w", stderr)) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support
