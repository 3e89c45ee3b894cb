#include "FileUtils.h"

#include "SteppedSort.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FolderItem {
    std::string name;
    bool folder;
};

// The item an entry of the folder open as fd stands for; false for one that does not count.
bool folderItemOf(int fd, const dirent* e, FolderItem& item) {
    item.name = e->d_name;
    if (item.name == "." || item.name == "..") return false;
    unsigned char type = e->d_type;
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : 0;
    }
    if (type == DT_LNK) {
        if (fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
        type = DT_REG;
    }
    item.folder = type == DT_DIR;
    return type == DT_DIR || type == DT_REG;
}

bool folderItemLess(const FolderItem& a, const FolderItem& b) {
    return a.name < b.name;
}

// One level of a folder in byte order of the names (the order is the same on every file system).
// Only real folders and regular files (also through a link) count; a link to a folder is left
// out so that no walk can run round a link loop, and pipes or devices never reach a reader.
std::vector<FolderItem> enumerateFolder(const std::string& path) {
    std::vector<FolderItem> items;
    DIR* dir = path.empty() ? nullptr : opendir(path.c_str());
    if (dir == nullptr) return items;
    const int fd = dirfd(dir);
    FolderItem item;
    while (const dirent* e = readdir(dir))
        if (folderItemOf(fd, e, item)) items.push_back(item);
    closedir(dir);
    std::sort(items.begin(), items.end(), folderItemLess);
    return items;
}

int openRegularForReading(const std::string& path) {
    // Non-blocking so that a named pipe cannot stall the caller; it is refused just below anyway.
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A new hidden file beside the target; hidden so that listings never show a half-written file.
int openTempBeside(const std::string& folder, const std::string& name, std::string& tempPath) {
    static std::atomic<unsigned> serial{0};
    const std::string stem = folder + "." + utf8Prefix(name, 96) + ".tmp-" + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = stem + std::to_string(serial.fetch_add(1));
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, std::min<size_t>(size - done, size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Where a write to path lands. A link is never replaced: the write goes through it, also to a
// target that is not there yet as long as the target's folder is; empty when it can land nowhere
// (that folder is missing, or the links go round in a loop).
std::optional<std::string> writeTarget(const std::string& path) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0) {
            if (hop == 0) return path;
            const size_t slash = at.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : at.substr(0, slash + 1);
            char* resolved = ::realpath(folder.c_str(), nullptr);
            if (resolved == nullptr) return std::nullopt;
            std::string target = resolved;
            std::free(resolved);
            return target + "/" + at.substr(slash == std::string::npos ? 0 : slash + 1);
        }
        if (!S_ISLNK(st.st_mode)) return at;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return std::nullopt;
        link.resize(static_cast<size_t>(n));
        // A relative target counts from the link's own folder.
        const size_t slash = at.rfind('/');
        at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    return std::nullopt;
}

// Writes the bytes to a new hidden file beside path, then lets place put it there; the temporary
// file never outlives a failure. old, when given, is the file being replaced (its mode is kept).
template <typename Place>
bool writeBeside(const void* data, size_t size, const std::string& path, bool createDirs,
                 const struct stat* old, Place place) {
    std::string folder, name;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) folder = path.substr(0, slash + 1);
    name = path.substr(folder.size());
    if (name.empty() || name == "." || name == "..") return false;

    std::string tempPath;
    int fd = openTempBeside(folder, name, tempPath);
    if (fd < 0 && createDirs) {
        createParentFolders(path);
        fd = openTempBeside(folder, name, tempPath);
    }
    if (fd < 0) return false;

    bool ok = (old == nullptr || fchmod(fd, old->st_mode & 07777) == 0) &&
              writeAll(fd, static_cast<const char*>(data), size);
    ok = fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && place(tempPath);
    if (!ok) ::unlink(tempPath.c_str());
    return ok;
}

const std::chrono::steady_clock::time_point& loadTime() {
    static const auto start = std::chrono::steady_clock::now();
    return start;
}
[[maybe_unused]] const auto& takeLoadTime = loadTime();

} // namespace

ScanOptions ScanOptions::child() const {
    ScanOptions next = *this;
    if (next.depth > INT32_MIN) --next.depth;
    return next;
}

bool ScanOptions::accepts(const std::string& name) const {
    if (name.empty()) return false;
    if (skipDotNames && name[0] == '.') return false;
    return matchText(name, pattern, matchMode, false);
}

void DirEntry::addChild(DirEntry child) {
    child.parent = this;
    children.push_back(std::move(child));
}

DirEntry* DirEntry::siblingOf(int offset, bool wrap) {
    if (offset == 0) return this;
    if (parent == nullptr) return nullptr;
    std::vector<DirEntry>& row = parent->children;
    const long long n = static_cast<long long>(row.size());
    long long i = 0;
    while (i < n && &row[static_cast<size_t>(i)] != this) ++i;
    if (i == n) return nullptr; // a stale link: this entry is no longer among its parent's children
    long long j = i + offset;
    if (wrap) {
        j %= n;
        if (j < 0) j += n;
    } else if (j < 0 || j >= n) {
        return nullptr;
    }
    return &row[static_cast<size_t>(j)];
}

DirEntry* DirEntry::findByPath(const std::string& relPath) {
    DirEntry* at = this;
    for (const std::string& piece : splitByChar(relPath, '/')) {
        auto it = std::find_if(at->children.begin(), at->children.end(),
                               [&](const DirEntry& c) { return c.name == piece; });
        if (it == at->children.end()) return nullptr;
        at = &*it;
    }
    return at;
}

std::string DirEntry::path(const DirEntry* ancestor) const {
    if (parent != nullptr && parent != ancestor) return parent->path(ancestor) + "/" + name;
    return name;
}

bool dirEntryLess(const DirEntry& a, const DirEntry& b) {
    if (a.kind != b.kind) return a.kind > b.kind;
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        // Signed bytes, as the listing order has always been: UTF-8 lead bytes sort before ASCII.
        auto ca = static_cast<signed char>(toUpperChar(a.name[i]));
        auto cb = static_cast<signed char>(toUpperChar(b.name[i]));
        if (ca != cb) return ca < cb;
    }
    return a.name.size() < b.name.size();
}

std::vector<DirEntry> listDirectory(const std::string& path, const ScanOptions& options) {
    std::vector<DirEntry> result;
    for (const FolderItem& item : enumerateFolder(path)) {
        if (options.skipDotNames && item.name[0] == '.') continue;
        if ((options.typeMask & (item.folder ? 2 : 1)) == 0) continue;
        result.emplace_back(item.name, item.folder);
    }
    // Stable, so names equal but for case keep the byte order of the enumeration.
    if (options.sorted) std::stable_sort(result.begin(), result.end(), dirEntryLess);
    return result;
}

void scanDirectoryTree(const std::string& path, DirEntry& node, const ScanOptions& options) {
    ScanOptions everything;
    everything.depth = 0;
    node.children = listDirectory(path, everything);
    if (options.depth == 0) return;
    for (DirEntry& child : node.children) {
        if (child.kind == DirEntry::Folder)
            scanDirectoryTree(path + "/" + child.name, child, options.child());
        child.parent = &node;
    }
}

// One folder of the walk: its items read, then sorted, then walked one by one.
struct FileListing::Level {
    std::string prefix;
    ScanOptions options;
    std::unique_ptr<DIR, int (*)(DIR*)> dir{nullptr, closedir};
    std::vector<FolderItem> items;
    SteppedSort<FolderItem, bool (*)(const FolderItem&, const FolderItem&)> sort{items, folderItemLess};
    size_t next = 0;
    bool read = false, sorted = false;

    Level(const std::string& root, std::string at, const ScanOptions& scan)
        : prefix(std::move(at)), options(scan) {
        const std::string path = root + prefix;
        if (!path.empty()) dir.reset(opendir(path.c_str()));
        read = dir == nullptr;
    }
};

FileListing::FileListing(const std::string& path, const ScanOptions& options) : root(path) {
    if (!root.empty() && root.back() != '/' && root.back() != '\\') root += '/';
    levels.push_back(std::make_unique<Level>(root, "", options));
}

FileListing::~FileListing() = default;

bool FileListing::step(WorkBudget& budget) {
    // Depth first, each folder's items in name order: a sub-folder is walked where its name falls.
    while (!levels.empty() && !budget.spent()) {
        Level& level = *levels.back();
        if (!level.read) {
            const int fd = dirfd(level.dir.get());
            FolderItem item;
            int entries = 0;
            const dirent* e = nullptr;
            for (; entries < kReadPiece && (e = readdir(level.dir.get())) != nullptr; ++entries)
                if (folderItemOf(fd, e, item)) level.items.push_back(item);
            budget.spend(kReadPieceUnits);
            if (e == nullptr) level.read = true, level.dir.reset();
        } else if (!level.sorted) {
            level.sorted = level.sort.step(budget, kSortPieceUnits);
        } else if (level.next < level.items.size()) {
            const FolderItem& item = level.items[level.next++];
            budget.spend(1);
            if (item.name.empty() || item.name[0] == '.') continue;
            if (!item.folder) {
                if (level.options.accepts(item.name)) out.push_back(level.prefix + item.name);
            } else if (level.options.depth > 0) {
                levels.push_back(
                    std::make_unique<Level>(root, level.prefix + item.name + "/", level.options.child()));
            }
        } else {
            levels.pop_back();
        }
    }
    return levels.empty();
}

void listFiles(const std::string& path, const ScanOptions& options, std::vector<std::string>& out) {
    FileListing listing(path, options);
    WorkBudget whole = WorkBudget::unlimited();
    listing.step(whole);
    out = std::move(listing.files());
}

std::vector<std::string> listFiles(const std::string& path, const ScanOptions& options) {
    std::vector<std::string> out;
    listFiles(path, options, out);
    return out;
}

std::vector<int32_t> filterMatches(const std::vector<std::string>& list, const std::string& query, int max) {
    std::vector<int32_t> hits;
    for (size_t i = 0; i < list.size(); ++i) {
        if (matchText(list[i], query, 2, true)) hits.push_back(static_cast<int32_t>(i));
        if (static_cast<long long>(hits.size()) >= max) break;
    }
    return hits;
}

std::vector<char> readFile(const std::string& path, size_t maxBytes) {
    std::vector<char> data;
    int fd = openRegularForReading(path);
    if (fd < 0) return data;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
            ::close(fd);
            return data;
        }
        data.reserve(static_cast<size_t>(st.st_size));
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            data.clear();
            break;
        }
        if (n == 0) break;
        if (static_cast<size_t>(n) > maxBytes - data.size()) {
            data.clear();
            data.shrink_to_fit();
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    return data;
}

std::string readTextFile(const std::string& path, size_t maxBytes) {
    std::vector<char> data = readFile(path, maxBytes);
    return std::string(data.begin(), data.end());
}

bool writeFile(const void* data, size_t size, const std::string& givenPath, bool createDirs) {
    if (size > 0 && data == nullptr) return false;
    const std::optional<std::string> target = writeTarget(givenPath);
    if (!target) return false;
    const std::string& path = *target;

    // Replacing by rename needs no write permission on the file itself: honour it explicitly, so
    // a file the user made read-only stays as it is.
    struct stat old;
    const bool hadOld = ::stat(path.c_str(), &old) == 0;
    if (hadOld && (!S_ISREG(old.st_mode) || access(path.c_str(), W_OK) != 0)) return false;
    // Only the path asked for gets its folders made; a link's target must have its own.
    return writeBeside(data, size, path, createDirs && path == givenPath, hadOld ? &old : nullptr,
                       [&](const std::string& temp) { return ::rename(temp.c_str(), path.c_str()) == 0; });
}

bool writeNewFile(const void* data, size_t size, const std::string& path) {
    if (size > 0 && data == nullptr) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
    return writeBeside(data, size, path, true, nullptr, [&](const std::string& temp) {
        // Whatever appeared at path meanwhile, a link too, stays: the rename must not replace it.
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        if (::link(temp.c_str(), path.c_str()) != 0) return false;
        ::unlink(temp.c_str());
        return true;
    });
}

bool writeTextFile(const std::string& text, const std::string& path) {
    return writeFile(text.data(), text.size(), path, true);
}

bool fileExists(const std::string& path) {
    int fd = openRegularForReading(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool createParentFolders(const std::string& path) {
    // A path without a folder part lies in the current folder: there is nothing to create (taking
    // the whole path as the folder would make a folder where the file belongs).
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    std::error_code ec;
    bool created = std::filesystem::create_directories(std::filesystem::path(path.substr(0, slash)), ec);
    return created && !ec;
}

std::string truncateAtLast(const std::string& text, char ch, bool keepChar) {
    const size_t at = text.rfind(ch);
    if (at == std::string::npos) return text;
    return text.substr(0, keepChar ? at + 1 : at);
}

std::string removeExtension(const std::string& text) {
    return truncateAtLast(text, '.', false);
}

void stripExtensionInPlace(std::string& text) {
    const size_t at = text.rfind('.');
    if (at != std::string::npos) text.resize(at);
}

std::string fileNameOf(const std::string& path) {
    if (path.size() < 2) return path;
    const size_t at = path.find_last_of("/\\", path.size() - 2);
    return at == std::string::npos ? path : path.substr(at + 1);
}

void splitPath(const std::string& path, std::string* outFolder, std::string* outName) {
    const size_t at = path.find_last_of("/\\");
    const size_t k = at == std::string::npos ? 0 : at + 1;
    if (outFolder != nullptr) *outFolder = path.substr(0, k);
    if (outName != nullptr) *outName = path.substr(k);
}

std::string toForwardSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - loadTime()).count();
}
