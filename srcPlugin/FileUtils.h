#pragma once
// Whole-file reading and writing, folder listings and trees, path and string helpers, and the
// editor's clock. Paths are UTF-8 with forward slashes; the splitting helpers also accept
// backslashes. Nothing here throws.
#include "TextUtils.h"
#include "WorkBudget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ScanOptions {
    int32_t matchMode = 2; // 0 prefix, 1 suffix, anything else contains
    std::string pattern;   // empty accepts every name
    int32_t depth = 999;   // folder levels a walk descends below its start
    int32_t typeMask = 3;  // 1 files, 2 folders
    bool skipDotNames = true;
    bool sorted = true;

    ScanOptions child() const;
    bool accepts(const std::string& name) const;
};

struct DirEntry {
    enum Kind : int32_t { File = 0, Folder = 1 };

    int32_t kind = File;
    std::string name;
    std::vector<DirEntry> children;
    // Points into the parent's own storage: valid only while that level's vector is not changed.
    DirEntry* parent = nullptr;

    DirEntry() = default;
    DirEntry(const std::string& entryName, bool isFolder) { set(entryName, isFolder ? Folder : File); }
    DirEntry(const std::string& entryName, int32_t entryKind) { set(entryName, entryKind); }

    void set(const std::string& entryName, int32_t entryKind) {
        name = entryName;
        kind = entryKind;
    }
    void addChild(DirEntry child);
    int64_t childCount() const { return static_cast<int64_t>(children.size()); }
    DirEntry* siblingOf(int offset, bool wrap);
    DirEntry* findByPath(const std::string& relPath);
    std::string path(const DirEntry* ancestor) const;
};

bool dirEntryLess(const DirEntry& a, const DirEntry& b);
inline bool compareDirEntries(const DirEntry& a, const DirEntry& b) {
    return dirEntryLess(a, b);
}

// Symbolic links to folders are never listed, so no walk can loop through one.
std::vector<DirEntry> listDirectory(const std::string& path, const ScanOptions& options = ScanOptions());
void scanDirectoryTree(const std::string& path, DirEntry& node, const ScanOptions& options = ScanOptions());
// The files under path whose names options accept, as paths relative to it: each folder's items
// in byte order of their names, a sub-folder's files where its name falls; names starting with a
// dot left out.
std::vector<std::string> listFiles(const std::string& path, const ScanOptions& options = ScanOptions());
void listFiles(const std::string& path, const ScanOptions& options, std::vector<std::string>& out);
// listFiles in steps, each bounded by a budget, so that a folder of many files is listed across
// the editor's frames.
class FileListing {
public:
    FileListing(const std::string& path, const ScanOptions& options);
    ~FileListing();
    FileListing(const FileListing&) = delete;
    FileListing& operator=(const FileListing&) = delete;
    // True once the list is whole.
    bool step(WorkBudget& budget);
    std::vector<std::string>& files() { return out; }

private:
    // Entries read in one piece, and the pieces' work units.
    static constexpr int kReadPiece = 256;
    static constexpr int64_t kReadPieceUnits = 300;
    static constexpr int64_t kSortPieceUnits = 60;

    struct Level;
    std::string root;
    std::vector<std::unique_ptr<Level>> levels;
    std::vector<std::string> out;
};

std::vector<int32_t> filterMatches(const std::vector<std::string>& list, const std::string& query, int max);

// Empty when the file cannot be read or holds more than maxBytes: a larger file is refused by its
// size before anything is read, and one that grows past the bound while read is dropped.
std::vector<char> readFile(const std::string& path, size_t maxBytes = SIZE_MAX);
std::string readTextFile(const std::string& path, size_t maxBytes = SIZE_MAX);
// Replaces the file as a whole: the bytes go to a temporary file beside it, which is then renamed
// over the target, so a failed write leaves the old content untouched. A link is never replaced:
// the write goes through it, to a target not there yet only when the target's folder is.
bool writeFile(const void* data, size_t size, const std::string& path, bool createDirs);
// Writes the file, making missing folders, only when nothing at all is at path (not even a link
// that leads nowhere): what is there is never overwritten.
bool writeNewFile(const void* data, size_t size, const std::string& path);
bool writeTextFile(const std::string& text, const std::string& path);
bool fileExists(const std::string& path);
bool createParentFolders(const std::string& path);

std::string truncateAtLast(const std::string& text, char ch, bool keepChar);
std::string removeExtension(const std::string& text);
void stripExtensionInPlace(std::string& text);
std::string fileNameOf(const std::string& path);
void splitPath(const std::string& path, std::string* outFolder, std::string* outName);
std::string toForwardSlashes(std::string text);

// Seconds on a steady clock since the library was loaded.
double nowSeconds();
