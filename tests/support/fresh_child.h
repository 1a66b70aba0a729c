// A second process for tests that play both ends of a conversation: the child is a fresh start of
// the same test program running just the one test, not a bare fork of this process. A test that
// shares its process with earlier ones finds their threads still there (worker pools, audio), and
// a forked copy that starts a whole runtime could wait forever on a lock one of those threads held
// at the moment of the fork. The child knows its part by the role it is given; descriptors the
// parent opened without close-on-exec (pipes from ::pipe) stay open in it under the same numbers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace fresh_child {
constexpr const char* ROLE_VARIABLE = "ONDREL_TEST_CHILD_ROLE";

// The role this process was started with; empty in the test's own process.
inline std::string role() {
    const char* r = std::getenv(ROLE_VARIABLE);
    return r != nullptr ? std::string(r) : std::string();
}

// Starts the running test again in a new process with `role`; the child's id (or -1). The
// child runs the test alone: sharding and filter settings of this run are not handed on.
inline pid_t start(const std::string& role_text) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    const std::string role_entry = std::string(ROLE_VARIABLE) + "=" + role_text;
    // Everything exec needs is made before the fork: the child only calls exec or _exit.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        static const char* const DROP[] = {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=", "GTEST_FILTER=", "GTEST_OUTPUT=",
                                           "ONDREL_TEST_CHILD_ROLE="};
        bool drop = false;
        for (const char* d : DROP) drop = drop || std::strncmp(*e, d, std::strlen(d)) == 0;
        if (!drop) env_text.emplace_back(*e);
    }
    env_text.push_back(role_entry);
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", name = "ondrel_tests", filter_arg = filter;
    char* argv[] = {name.data(), filter_arg.data(), nullptr};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        ::execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    return child;
}
}  // namespace fresh_child
