#pragma once
// What the program does from the command line without a window: --help and --convert.
#include <optional>

//! Handles the command line before any window exists; returns the exit code when it did the
//! whole job, nothing when the program should start as usual.
std::optional<int> runCommandLine(int argc, char *argv[]);
