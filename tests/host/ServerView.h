#pragma once
// What the X server that $DISPLAY names shows, asked on a connection of the test's own: which
// window has the keyboard, a window's picture, and the key presses a window is sent.
#include <functional>
#include <string>
#include <vector>

class ServerView {
public:
    ServerView();
    ~ServerView();
    ServerView(const ServerView&) = delete;
    ServerView& operator=(const ServerView&) = delete;
    bool Connected() const { return mDisplay != nullptr; }

    // The window the keyboard goes to: 0 for none, 1 while it follows the pointer.
    unsigned long Focus();
    // The top-left w x h pixels of a window as the server shows them, written as a PNG.
    bool Shoot(unsigned long window, int w, int h, const std::string& png);
    // From now on, every press the window is sent is counted, repeats included.
    void WatchKeys(unsigned long window);
    // Presses of the key that types keysym (an X keysym name, e.g. "Return") since WatchKeys.
    int Presses(const std::string& keysym);

private:
    void* mDisplay = nullptr;       // Display*: Xlib's name clashes with the editor's screen
    std::vector<unsigned> mPressed; // key codes, in order
};

// Polls done until it holds or the time is up; whether it held.
bool waitFor(const std::function<bool()>& done, double seconds);
