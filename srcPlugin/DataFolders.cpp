/*
 * Finds the per-user data folder under XDG_DATA_HOME when that is an absolute path, or else under
 * the home folder's .local/share, and builds the data, preset and theme paths from it. Settings
 * live in a text file of alternating key and value lines, which readKeyValueText reads and
 * writeKeyValueFile writes. bootstrapSettings and storeSetting keep that file in step with the map
 * in memory.
 */
#include "DataFolders.h"

#include "FileUtils.h"
#include "Resources.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// HOME when it is set and non-empty, else the password database entry for the real user, else
// /tmp.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) return home;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "/tmp";
}

// Collapses trailing slashes to exactly one while keeping a lone "/"; e.g. "/home/x//" gives
// "/home/x/" and "" gives "/".
std::string withSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

std::string getRootPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored.
    std::string base =
        xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : withSlash(homeFolder()) + ".local/share";
    return withSlash(base) + "Vantrel31/Quillo/";
}

std::string getDataPath() {
    return getRootPath() + "Data/";
}
std::string getSettingsFilePath() {
    return getDataPath() + "userSettings.dat";
}
std::string initPresetPath() {
    return getDataPath() + "init" + ".quillo";
}
std::string presetsDir() {
    return getRootPath() + "Presets/";
}
std::string themeDir() {
    return getRootPath() + "Theme/";
}

std::string getUserPresetsPath(const std::string& presetsRoot) {
    // Prefers the User subfolder when it exists and drops the trailing slash in either case.
    std::string path = dirExists(presetsRoot + "User/") ? presetsRoot + "User/" : presetsRoot;
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

bool dirExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readKeyValueFile(const std::string& path, SettingsMap& settings) {
    readKeyValueText(readTextFile(path), settings);
    return true;
}

void readKeyValueText(std::string text, SettingsMap& settings) {
    // Carriage returns end lines too, so a file edited with CRLF line ends reads the same.
    for (char& c : text)
        if (c == '\r') c = '\n';
    const std::vector<std::string> pieces = splitByChar(text, '\n');
    // Pieces pair up as key then value; an odd last piece is dropped, and a later key overwrites
    // an earlier one.
    for (size_t k = 0; k + 1 < pieces.size(); k += 2) settings[pieces[k]] = pieces[k + 1];
}

bool writeKeyValueFile(const std::string& path, const SettingsMap& settings) {
    std::string text;
    for (const auto& [key, value] : settings) {
        // Skipping pairs with empty text or line breaks keeps each written key and value on one
        // line, so the file reads back in pairs.
        if (!isValidSettingText(key) || !isValidSettingText(value)) continue;
        text += key + '\n' + value + '\n';
    }
    return writeTextFile(text, path);
}

bool isValidSettingText(const std::string& text) {
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

bool isPlainFileName(const std::string& name) {
    // Accepts only a name without path separators, "..", or control characters.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

bool bootstrapSettings(SettingsMap& settings) {
    const std::string path = getSettingsFilePath();
    // An existing file is read as it is, and false reports that this was not a first run.
    if (fileExists(path)) {
        readKeyValueFile(path, settings);
        return false;
    }
    // Reading back what was just written would give the same map; a write that cannot land (a
    // link to a folder not there) leaves these defaults in memory.
    settings["ui_theme"] = "Default.txt";
    writeKeyValueFile(path, settings);
    return true;
}

// Lays out a first-run data folder: the init preset, the User presets folder and the default theme
// taken from the embedded resources.
void layOutDataFolder(const void* initPreset, size_t size) {
    writeNewFile(initPreset, size, initPresetPath());
    createParentFolders(presetsDir() + "User/");
    if (const ResourceEntry* theme = findResource("theme_default.txt"))
        writeNewFile(theme->data, static_cast<size_t>(theme->size), themeDir() + "Default.txt");
}

bool storeSetting(SettingsMap& settings, const std::string& key, const std::string& value) {
    if (!isValidSettingText(key) || !isValidSettingText(value)) return false;
    settings[key] = value;
    // Each change rewrites the whole map, and the result is that of the write.
    return writeKeyValueFile(getSettingsFilePath(), settings);
}
