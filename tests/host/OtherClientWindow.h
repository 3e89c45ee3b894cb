#pragma once
// A mapped top-level window of another X client than the host, on the display $DISPLAY names: one
// that can take the keyboard from the host's window.
class OtherClientWindow {
public:
    OtherClientWindow();
    ~OtherClientWindow();
    OtherClientWindow(const OtherClientWindow&) = delete;
    OtherClientWindow& operator=(const OtherClientWindow&) = delete;
    unsigned long Id() const { return mWindow; } // 0 when the display could not be opened

private:
    void* mDisplay = nullptr; // Display*: Xlib's name clashes with the editor's screen
    unsigned long mWindow = 0;
};
