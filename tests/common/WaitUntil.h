#pragma once
// Waiting for what shows that a program has acted (a picture on the screen, a line of output),
// never for a time assumed to be enough: the deadline is generous, for a busy machine, and passes
// only when the program did not act.
#include <chrono>
#include <thread>

// Asks done() every few milliseconds until it holds or the seconds have passed; true when it held.
template <typename Done> bool waitUntil(Done&& done, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
