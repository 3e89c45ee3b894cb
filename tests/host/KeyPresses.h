#pragma once
// Where the X server on $DISPLAY sends keys, seen by a client of its own.

// The window that has the keyboard (0 for none, 1 for the window under the pointer).
unsigned long keyboardFocus();

// The presses of a key that the server delivers to a window, as the window's client gets them: a
// held key's repeats among them.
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
