// The product-information text and the alert the editor shows.
#include "PluginFM.h"

#include "FileUtils.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

namespace {

// Reads the /proc/self/exe link, which names the running executable, and so names the host.
// readlink writes no terminator, so the string is built from the returned length. One byte of the
// buffer is held back, so a longer path comes back cut to 2047 bytes. An error gives an empty
// string.
std::string hostExecutablePath() {
    char path[2048];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, static_cast<size_t>(n));
}

std::string osVersion() {
    struct utsname info {};
    // If uname fails, the "Linux " prefix is still returned, with no release after it.
    if (uname(&info) != 0) return "Linux ";
    return std::string("Linux ") + info.release;
}

} // namespace

std::string PluginFM::productInfoText() const {
    std::string text = "(hit ctrl+c to copy this)\r\n\r\n";
    text += "Product: Quillo\r\nVersion: 1.0.3\r\nFormat: VST3\r\n";
    text += "Arch: x86-64\r\n";
    text += "Host: " + hostExecutablePath() + "\r\n";
    text += "OS: " + osVersion() + "\r\n";
    text += "Buffersize: " + std::to_string(blockSize.load(std::memory_order_relaxed)) + "\r\n";
    text += "Samplerate: " + std::to_string(static_cast<long long>(sampleRate.load())) + "\r\n";
    text += "Channels: " + std::to_string(outputChannels.load(std::memory_order_relaxed)) + "\r\n";
    text += editorInfoLines();
    return text;
}

void PluginFM::showAlert(const std::string& text) {
    // The cut leaves the array's last byte free for the terminator written below.
    const std::string kept = utf8Prefix(text, kAlertCapacity - 1);
    std::lock_guard<std::mutex> lock(alertMutex);
    const size_t n = kept.size();
    std::memcpy(alertMessage, kept.data(), n);
    alertMessage[n] = 0;
    // The time is stored under the same lock as the text, so getAlert always returns a text and
    // time from the same alert.
    alertTime.store(nowSeconds());
}

double PluginFM::getAlert(std::string& text) const {
    std::lock_guard<std::mutex> lock(alertMutex);
    text = alertMessage;
    return alertTime.load();
}
