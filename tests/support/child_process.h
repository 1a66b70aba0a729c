// Test support: run a program as a child process with a time limit.
#pragma once
#include <string>
#include <vector>

struct ChildResult {
    int exit_code;   // -1 when killed by a signal or the time limit
    bool timed_out;
    std::string stderr_text;
    std::string stdout_text;
};

// Runs `argv[0]` with the arguments; `env` entries "NAME=value" are set and "NAME=" (no value)
// removes NAME. The child reads stdin from /dev/null; its stderr and stdout are captured. It is
// killed after `timeout_s` seconds.
ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      int timeout_s);
