#pragma once
// The data folder shared by every instance (presets, themes, the initial preset and the user
// settings) and the key/value settings file. Folder paths end with a slash.
#include <cstddef>
#include <map>
#include <string>

using SettingsMap = std::map<std::string, std::string>;

// $XDG_DATA_HOME/Vantrel31/Quillo/, or ~/.local/share/Vantrel31/Quillo/ when XDG_DATA_HOME is
// unset or not absolute. Read from the environment on every call.
std::string getRootPath();
std::string getDataPath();
std::string getSettingsFilePath();
std::string initPresetPath();
std::string presetsDir();
std::string themeDir();
// presetsRoot + "User/" when that folder exists, else presetsRoot; without a trailing slash.
std::string getUserPresetsPath(const std::string& presetsRoot);
bool dirExists(const std::string& path);

bool readKeyValueFile(const std::string& path, SettingsMap& settings);
// The reading rules on a text already in memory: lines in pairs of key and value.
void readKeyValueText(std::string text, SettingsMap& settings);
bool writeKeyValueFile(const std::string& path, const SettingsMap& settings);

// A key or value must be non-empty and hold no line break, or the file's pairs would shift.
bool isValidSettingText(const std::string& text);
// A plain file name: no folder part, no "..", no control characters.
bool isPlainFileName(const std::string& name);

// First use on a machine writes the defaults; then the file is read into settings. Returns whether
// this was a first run: no settings file yet.
bool bootstrapSettings(SettingsMap& settings);
// What an installer would lay out on a first run: the initial preset (these bytes), the user's
// preset folder and the default theme file. Whatever is already there stays as it is.
void layOutDataFolder(const void* initPreset, size_t size);
// Stores the value and rewrites the file from the whole map. A key or value that could not be
// read back as written is refused and changes nothing. Returns whether the file was written.
bool storeSetting(SettingsMap& settings, const std::string& key, const std::string& value);
