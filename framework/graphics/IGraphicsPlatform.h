#pragma once
// The services a graphics context asks of its surroundings: a window, the desktop, or a test.
#include <string>
#include <vector>

class IGraphicsPlatform {
public:
    virtual ~IGraphicsPlatform() = default;
    // Seconds on a steady clock; drives double clicks.
    virtual double Now() const;
    // Opens a web address or a folder in the desktop's default application, detached.
    virtual bool OpenURL(const std::string& url);
    virtual bool RevealFolder(const std::string& path);
    virtual void SetClipboardText(const std::string& /*text*/) {}
    virtual void HideCursor(bool /*hide*/, bool /*lock*/) {}
    // Asked before the context takes a new size in device pixels; false keeps the old one.
    virtual bool RequestResize(int /*deviceWidth*/, int /*deviceHeight*/) { return true; }
    // Called once per frame: collects openers that have exited.
    virtual void Poll();

private:
    std::vector<int> mOpeners; // process ids of launched openers not yet reaped
};

// Runs "xdg-open target" with an argument vector, never through a shell, in its own session.
// Returns the process id, or -1.
int spawnDesktopOpen(const std::string& target);
// Collects those of pids that have exited, removing them from the list.
void reapChildren(std::vector<int>& pids);
