#pragma once
// A private virtual X server for window tests: started on a free display number, pointed to by
// DISPLAY while it lives, and stopped by its process id.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class XvfbServer {
public:
    // extraArgs go to Xvfb as they are, e.g. {"-extension", "MIT-SHM"} to switch shared memory off.
    explicit XvfbServer(const std::vector<std::string>& extraArgs = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          "2000x1200x24",
                                         "-nolisten", "tcp",        "-noreset"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&mPid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (mPid > 0 && poll(&p, 1, 30000) > 0) { // a busy machine starts it slowly
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            Stop();
            return;
        }
        mDisplay = ":" + number;
        if (const char* old = std::getenv("DISPLAY")) mOldDisplay = old, mHadDisplay = true;
        setenv("DISPLAY", mDisplay.c_str(), 1);
    }
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return mPid > 0 && !mDisplay.empty(); }
    const std::string& Display() const { return mDisplay; }
    // The server's process, for reading what it spends.
    pid_t Pid() const { return mPid; }

    void Stop() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
            }
            mPid = -1;
        }
        if (!mDisplay.empty()) {
            if (mHadDisplay)
                setenv("DISPLAY", mOldDisplay.c_str(), 1);
            else
                unsetenv("DISPLAY");
            mDisplay.clear();
        }
    }

private:
    pid_t mPid = -1;
    std::string mDisplay, mOldDisplay;
    bool mHadDisplay = false;
};
