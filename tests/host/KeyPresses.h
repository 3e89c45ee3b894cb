#pragma once
// The presses of a key that the X server on $DISPLAY delivers to a window, seen by a client of
// their own as the window's client gets them: a held key's repeats among them.
class KeyPresses {
public:
    KeyPresses(unsigned long window, const char* keysymName);
    ~KeyPresses();
    KeyPresses(const KeyPresses&) = delete;
    KeyPresses& operator=(const KeyPresses&) = delete;
    // Presses delivered so far, repeats included.
    int Count();

private:
    void* mDisplay = nullptr; // Display*: Xlib's name clashes with the editor's screen
    unsigned mKeycode = 0;
    int mCount = 0;
};
