/*
 * Gives real desktop services. Now reads a steady clock in seconds. OpenURL starts xdg-open as a
 * detached child and records its process id, and RevealFolder sends the path through the same
 * opener. Poll reaps finished openers without blocking.
 */
#include "IGraphicsPlatform.h"
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

double IGraphicsPlatform::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool IGraphicsPlatform::OpenURL(const std::string& url) {
    const int pid = spawnDesktopOpen(url);
    if (pid > 0) mOpeners.push_back(pid);
    return pid > 0;
}

bool IGraphicsPlatform::RevealFolder(const std::string& path) {
    return OpenURL(path);
}

void IGraphicsPlatform::Poll() {
    if (!mOpeners.empty()) reapChildren(mOpeners);
}

void reapChildren(std::vector<int>& pids) {
    for (size_t i = 0; i < pids.size();) {
        int status = 0;
        const pid_t r = waitpid(pids[i], &status, WNOHANG);
        // A result of 0 means the child is still running, so it is kept. ECHILD means the pid can
        // no longer be waited on, so it is dropped anyway and the list cannot grow without end.
        if (r == pids[i] || (r < 0 && errno == ECHILD))
            pids.erase(pids.begin() + long(i));
        else
            ++i;
    }
}

int spawnDesktopOpen(const std::string& target) {
    // A leading '-' would be taken as an option.
    if (target.empty() || target[0] == '-' || target.find('\0') != std::string::npos) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Its own session, no terminal input, and none of the host's open files.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Closes every descriptor from 3 upward in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string prog = "xdg-open";
    std::string arg = target;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = -1;
    // posix_spawnp looks up xdg-open on PATH.
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? int(pid) : -1;
}
