/*
 * Forks and executes a program with its stdout and stderr on pipes, then polls about every 20 ms,
 * collecting output until the child exits or runs out of time. The result starts with exit code
 * -1, which stays unless the child exits by itself.
 */
#include "tests/support/child_process.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeout_s) {
    ChildResult r{-1, false, {}, {}};
    // Everything the child needs is prepared here: after fork() in a threaded test process the
    // child may only make async-signal-safe calls (no allocation, no setenv).
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    for (const auto& e : env) {
        const auto eq = e.find('=');
        const std::string prefix = e.substr(0, eq) + "=";
        // The prefix keeps its equals sign, so setting A leaves AB alone. An entry "A=" only
        // removes, as nothing follows the sign.
        std::erase_if(envs, [&](const std::string& x) { return x.compare(0, prefix.size(), prefix) == 0; });
        if (eq != std::string::npos && eq + 1 < e.size()) envs.push_back(e);
    }
    std::vector<char*> envp, args;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int errpipe[2], outpipe[2];
    if (pipe(errpipe) != 0) return r;
    if (pipe(outpipe) != 0) {
        close(errpipe[0]);
        close(errpipe[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(errpipe[1], 2);
        dup2(outpipe[1], 1);
        close(errpipe[0]);
        close(errpipe[1]);
        close(outpipe[0]);
        close(outpipe[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        execve(args[0], args.data(), envp.data());
        // Reached only when execve fails; the parent then sees exit code 127.
        _exit(127);
    }
    close(errpipe[1]);
    close(outpipe[1]);
    // Without this a read on an empty pipe would block and the time limit would go unchecked.
    fcntl(errpipe[0], F_SETFL, O_NONBLOCK);
    fcntl(outpipe[0], F_SETFL, O_NONBLOCK);
    const time_t start = time(nullptr);
    int status = 0;
    char buf[4096];
    auto drain = [&] {
        ssize_t n;
        while ((n = read(errpipe[0], buf, sizeof buf)) > 0) r.stderr_text.append(buf, (size_t)n);
        while ((n = read(outpipe[0], buf, sizeof buf)) > 0) r.stdout_text.append(buf, (size_t)n);
    };
    for (;;) {
        // Emptying the pipes each round keeps a child with much output from blocking on a full
        // pipe.
        drain();
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        // Whole seconds and a strict test: a limit of 5 kills once the difference reads 6.
        if (time(nullptr) - start > timeout_s) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
        usleep(20000);
    }
    // Picks up what the child wrote between the last drain and its end.
    drain();
    close(errpipe[0]);
    close(outpipe[0]);
    if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}
