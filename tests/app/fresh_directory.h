// A fresh temporary directory as the working directory of a unit test that
// reads and writes the run's files by their plain names.
#ifndef QVX_TESTS_APP_FRESH_DIRECTORY_H
#define QVX_TESTS_APP_FRESH_DIRECTORY_H

#include <unistd.h>

#include <cstdlib>
#include <string>

// Makes a new directory "/tmp/<prefix>_XXXXXX" the working directory: its
// path in `dir`, the working directory before in `previous`. False when any
// step fails.
inline bool enter_fresh_directory(const char* prefix, std::string& dir, std::string& previous) {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    dir = pattern;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    previous = cwd;
    return chdir(dir.c_str()) == 0;
}

#endif
