/*
 * Tests the data-folder paths and the settings file. DataFolderTest owns a DataFolderScope whose
 * temporary folder serves as home, and root() returns the root path that scope expects. The tests
 * compare getRootPath and the paths built on it with that root, then drive bootstrapSettings,
 * storeSetting, readKeyValueFile and writeKeyValueFile. They check both the in-memory SettingsMap
 * and the bytes on disk, including a settings file kept as a link. isPlainFileName is tested on
 * its own.
 */
#include "DataFolderScope.h"
#include "DataFolders.h"
#include "FileUtils.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Each test gets a fresh scope, so the environment and files it changes are confined to that
// test's temporary folder.
class DataFolderTest : public ::testing::Test {
protected:
    std::string root() const { return data_.root(); }

    DataFolderScope data_;
    // The reference is bound during construction and relies on data_ being declared, and so built,
    // before it.
    const TempFolder& home_ = data_.folder;
};

} // namespace

TEST_F(DataFolderTest, RootFollowsXdgDataHomeOrFallsBackToHome) {
    // An absolute XDG_DATA_HOME written with a doubled trailing slash must still give the same
    // root, so extra slashes are folded.
    EXPECT_EQ(getRootPath(), root());
    setenv("XDG_DATA_HOME", (home_ / "xdg//").c_str(), 1);
    EXPECT_EQ(getRootPath(), root());
    const std::string fallback = home_ / "home/.local/share/Vantrel31/Quillo/";
    // Relative, empty and unset values are ignored alike, and the root falls back to the home
    // folder's .local/share path.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(getRootPath(), fallback);
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(getRootPath(), fallback);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(getRootPath(), fallback);
}

TEST_F(DataFolderTest, PathsOfTheDataFolder) {
    // Folder paths end in a slash, and file paths are joined directly onto them.
    EXPECT_EQ(getDataPath(), root() + "Data/");
    EXPECT_EQ(getSettingsFilePath(), root() + "Data/userSettings.dat");
    EXPECT_EQ(initPresetPath(), root() + "Data/init.quillo");
    EXPECT_EQ(presetsDir(), root() + "Presets/");
    EXPECT_EQ(themeDir(), root() + "Theme/");

    // With no User subfolder the presets folder is returned without its trailing slash; once User
    // exists, that subfolder's path is returned.
    EXPECT_EQ(getUserPresetsPath(presetsDir()), root() + "Presets");
    EXPECT_FALSE(dirExists(presetsDir()));
    std::filesystem::create_directories(presetsDir() + "User");
    EXPECT_TRUE(dirExists(presetsDir()));
    EXPECT_EQ(getUserPresetsPath(presetsDir()), root() + "Presets/User");
    // A regular file at the data folder's path does not count as a folder.
    home_.makeFile("xdg/Vantrel31/Quillo/Data", "a file, not a folder");
    EXPECT_FALSE(dirExists(getDataPath()));
}

TEST_F(DataFolderTest, SettingsFileBytes) {
    SettingsMap settings;
    bootstrapSettings(settings);
    // On a fresh folder the default theme entry is written at once, as a key line followed by a
    // value line.
    EXPECT_EQ(readTextFile(getSettingsFilePath()), "ui_theme\nDefault.txt\n");
    EXPECT_EQ(settings, (SettingsMap{{"ui_theme", "Default.txt"}}));

    EXPECT_TRUE(storeSetting(settings, "ui_size_percent", "150"));
    const std::string expected = "ui_size_percent\n150\nui_theme\nDefault.txt\n";
    // 41 bytes: "ui_size_percent\n" (16) + "150\n" (4) + "ui_theme\n" (9) + "Default.txt\n" (12).
    // The keys come out sorted, whatever order they were stored in.
    EXPECT_EQ(expected.size(), 41u);
    EXPECT_EQ(readTextFile(getSettingsFilePath()), expected);

    // A second instance reads what the first wrote and does not rewrite it.
    SettingsMap second;
    bootstrapSettings(second);
    EXPECT_EQ(second, settings);
    EXPECT_EQ(readTextFile(getSettingsFilePath()), expected);
}

TEST_F(DataFolderTest, ReadingIgnoresBlankLinesAndAnUnpairedKey) {
    const std::string path = home_ / "s.dat";
    // Blank lines are dropped before keys and values are paired, trailing CR is stripped, a key
    // left without a value is ignored, and keys already in the map survive unless the file sets
    // them.
    struct Case {
        std::string text;
        SettingsMap expected;
    } cases[] = {
        {"a\n1\nb\n2\n", {{"a", "1"}, {"b", "2"}, {"keep", "k"}}},
        {"\n\na\n\n1\n\n\nb\n2", {{"a", "1"}, {"b", "2"}, {"keep", "k"}}},
        {"a\r\n1\r\nb\r\n2\r\n", {{"a", "1"}, {"b", "2"}, {"keep", "k"}}},
        {"a\n1\nlonely\n", {{"a", "1"}, {"keep", "k"}}},
        {"keep\nnew\n", {{"keep", "new"}}},
        {"", {{"keep", "k"}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeTextFile(c.text, path));
        SettingsMap settings{{"keep", "k"}};
        EXPECT_TRUE(readKeyValueFile(path, settings));
        EXPECT_EQ(settings, c.expected) << c.text;
    }
    SettingsMap untouched{{"keep", "k"}};
    // A missing file counts as success and changes nothing.
    EXPECT_TRUE(readKeyValueFile(home_ / "missing.dat", untouched));
    EXPECT_EQ(untouched, (SettingsMap{{"keep", "k"}}));
}

TEST_F(DataFolderTest, LineBreaksNeverReachTheFile) {
    SettingsMap settings;
    bootstrapSettings(settings);
    const std::string before = readTextFile(getSettingsFilePath());
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"ui_theme", "Evil\nui_size_percent\n999.txt"},
                                                          {"ui_theme", "CR\r.txt"},
                                                          {"bad\nkey", "1"},
                                                          {"ui_theme", ""},
                                                          {"", "x"}}) {
        // Values with LF or CR, keys with a line break, an empty value and an empty key are each
        // refused before the map or the file changes.
        EXPECT_FALSE(storeSetting(settings, key, value));
    }
    EXPECT_EQ(settings, (SettingsMap{{"ui_theme", "Default.txt"}}));
    EXPECT_EQ(readTextFile(getSettingsFilePath()), before);

    // Entries that slipped into a map by other means are left out of the file.
    const std::string path = home_ / "w.dat";
    // The call still reports success while it leaves out the entry with a line break and the one
    // with an empty value.
    EXPECT_TRUE(writeKeyValueFile(path, {{"a", "1"}, {"b", "x\ny"}, {"c", ""}, {"d", "4"}}));
    EXPECT_EQ(readTextFile(path), "a\n1\nd\n4\n");
}

TEST_F(DataFolderTest, FailedSettingsWriteKeepsTheValueInMemory) {
    // A regular file stands where the data folder must be created, so every settings write fails.
    home_.makeFile("xdg/Vantrel31/Quillo/Data", "a file blocks the folder");
    SettingsMap settings;
    bootstrapSettings(settings);
    EXPECT_EQ(settings, (SettingsMap{{"ui_theme", "Default.txt"}}));
    EXPECT_FALSE(storeSetting(settings, "ui_size_percent", "125"));
    // The failed store still updates the map, so the running session keeps the new value.
    EXPECT_EQ(settings["ui_size_percent"], "125");
    EXPECT_EQ(readTextFile(home_ / "xdg/Vantrel31/Quillo/Data"), "a file blocks the folder");
}

// Settings kept as a link (to a dotfiles folder, a drive): the link is the user's and stays one.
TEST_F(DataFolderTest, ASettingsLinkIsWrittenThroughOrLeftAlone) {
    // Runs twice: once with the link target's folder present, once with it absent.
    for (bool targetFolder : {true, false}) {
        SCOPED_TRACE(targetFolder ? "its target's folder is there" : "its target's folder is not mounted");
        const std::string target =
            home_ / (targetFolder ? "dotfiles/quillo.dat" : "drive/dotfiles/quillo.dat");
        // The data folder is rebuilt each pass, so the previous pass's link cannot make symlink
        // fail.
        std::filesystem::remove_all(getDataPath());
        std::filesystem::create_directories(getDataPath());
        if (targetFolder) home_.makeFolder("dotfiles");
        ASSERT_EQ(symlink(target.c_str(), getSettingsFilePath().c_str()), 0);

        SettingsMap settings;
        bootstrapSettings(settings);
        EXPECT_EQ(settings, (SettingsMap{{"ui_theme", "Default.txt"}}));
        // The store succeeds exactly when the target's folder exists.
        EXPECT_EQ(storeSetting(settings, "ui_size_percent", "150"), targetFolder);
        EXPECT_EQ(settings["ui_size_percent"], "150");

        EXPECT_TRUE(std::filesystem::is_symlink(getSettingsFilePath()));
        std::error_code ec;
        EXPECT_EQ(std::filesystem::read_symlink(getSettingsFilePath(), ec), target);
        EXPECT_EQ(readTextFile(target), targetFolder ? "ui_size_percent\n150\nui_theme\nDefault.txt\n" : "");
        // The write never creates missing folders along the link's target path.
        EXPECT_EQ(std::filesystem::exists(home_ / "drive"), false);
        // Nothing but the link appears beside it: the link is listed only when it reaches a file,
        // and no temporary file is left.
        EXPECT_EQ(listFiles(getDataPath()), targetFolder ? Strings{"userSettings.dat"} : Strings{});
    }
}

TEST(ThemeFileNames, OnlyPlainNamesPass) {
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"Default.txt", true},
        {"My Theme (dark).txt", true},
        {"\xC3\xA9t\xC3\xA9.txt", true},
        {".hidden.txt", true},
        {"", false},
        {"../../etc/passwd", false},
        {"..", false},
        {"a..b.txt", false},
        {"sub/x.txt", false},
        {"sub\\x.txt", false},
        {"/abs.txt", false},
        {"line\nbreak.txt", false},
        {"cr\r.txt", false},
        {"tab\t.txt", false},
    };
    // Spaces, parentheses, non-ASCII bytes and a leading dot pass. Empty names, any "..", either
    // slash and control characters fail.
    for (const Case& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
    // A NUL byte inside the name fails too, so the check covers the full length rather than
    // stopping at a terminator.
    EXPECT_FALSE(isPlainFileName(std::string("nul\0.txt", 8)));
}
