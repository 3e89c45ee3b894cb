/*
 * The constructor has mkdtemp create a uniquely named directory from a pattern whose trailing X
 * characters it replaces. The joining methods and the two makers then build paths under that
 * directory by plain string concatenation. The destructor first adds owner permissions to each
 * subdirectory it reaches, so that removal can enter and delete folders a test made unreadable or
 * read-only. It then removes the tree, sending every error to the error_code instead of throwing.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        // mkdtemp gives the name without a trailing slash, so one is appended for operator/ to
        // join onto.
        path_ = made != nullptr ? std::string(made) + "/" : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Ends with a slash.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + rel; }

    void makeFolder(const std::string& rel) const { std::filesystem::create_directories(path_ + rel); }
    void makeFile(const std::string& rel, const std::string& content = "x") const {
        std::filesystem::path p(path_ + rel);
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream is flushed and closed at the end of this statement.
        std::ofstream(p, std::ios::binary) << content;
    }

private:
    std::string path_;
};
