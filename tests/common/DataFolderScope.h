/*
 * The constructor records each variable's previous value, or that it was unset, before pointing it
 * at a subfolder of its own temporary folder; the destructor writes back exactly what was
 * recorded. Only the variables change; neither subfolder is created here. The folder is declared
 * before the saved values, so it exists when the constructor body builds paths from it.
 */
#pragma once
// Points HOME and XDG_DATA_HOME into a fresh temporary folder for its lifetime and restores them
// afterwards.
#include "TempFolder.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DataFolderScope {
public:
    DataFolderScope() {
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* v = std::getenv(name);
            // A null from getenv is kept as nullopt, so the destructor can tell an unset variable
            // from an empty one and unset it again.
            saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        setenv("HOME", (folder / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    }
    ~DataFolderScope() {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    DataFolderScope(const DataFolderScope&) = delete;
    DataFolderScope& operator=(const DataFolderScope&) = delete;

    // The path is only built, not created; it ends with a slash like the folder's own path.
    std::string root() const { return folder / "xdg/Vantrel31/Quillo/"; }

    TempFolder folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
