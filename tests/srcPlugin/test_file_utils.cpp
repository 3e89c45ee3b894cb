/*
 * Tests the file and text helpers: pattern matching, splitting and path pieces, DirEntry ordering
 * and tree navigation, listings and recursive scans steered by ScanOptions, whole-file reads and
 * writes, and a clock. Listing and file tests build their own TempFolder trees, so each starts
 * from a known layout. The write tests require every failure to return false and to leave the old
 * file, any link and the folder exactly as they were, with no temporary file left behind. Cases
 * that change process limits or the user identity run in a forked child through inChild, so the
 * change ends with that child.
 */
#include "FileUtils.h"
#include "TempFolder.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// Keeps the listing's order, so whole listings compare as string vectors.
Strings namesOf(const std::vector<DirEntry>& entries) {
    Strings names;
    for (const DirEntry& e : entries) names.push_back(e.name);
    return names;
}

// Runs fn in a child process, so limits and identities it changes cannot leak into other tests.
// Returns fn's result, or -1 when the child did not finish normally.
int inChild(const std::function<int()>& fn) {
    // The child leaves through _exit with fn's result, so the parent's copied test state is never
    // torn down or flushed a second time. Only the low 8 bits of that result reach the parent.
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal all give -1, which is distinct
    // from any exit status 0 to 255.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(TextHelpers, MatchText) {
    struct Case {
        const char* text;
        const char* pattern;
        int mode;
        bool ignoreCase;
        bool expected;
    } cases[] = {
        {"anything", "", 0, false, true},
        {"", "", 1, true, true},
        {"ab", "abc", 2, false, false},
        {"Bass.quillo", ".quillo", 1, false, true},
        {"Bass.quillo", ".quillo", 0, false, false},
        {"Bass.quillo", "Bass", 0, false, true},
        {"Bass.quillo", "s.q", 7, false, true},
        {"Bass.quillo", "s.q", 2, false, true},
        {"BASS", "ass", 2, false, false},
        {"BASS", "ass", 2, true, true},
        {"Pad.QUILLO", ".quillo", 1, true, true},
        {"Pad.QUILLO", ".quillo", 1, false, false},
    };
    // As these rows show, an empty pattern matches anything, mode 0 matches only at the start,
    // mode 1 only at the end and mode 2 anywhere. Mode 7 also finds an inner match, and ignoreCase
    // decides whether letters must match in case.
    for (const Case& c : cases)
        EXPECT_EQ(matchText(c.text, c.pattern, c.mode, c.ignoreCase), c.expected)
            << c.text << " / " << c.pattern << " mode " << c.mode;
}

TEST(TextHelpers, Splitting) {
    // splitByChar drops empty pieces. splitByString keeps them, including a trailing one, and an
    // empty input gives one empty piece.
    EXPECT_EQ(splitByChar("//a//b/", '/'), (Strings{"a", "b"}));
    EXPECT_EQ(splitByChar("", '/'), Strings{});
    EXPECT_EQ(splitByChar("abc", '/'), Strings{"abc"});
    EXPECT_EQ(splitByString("k|v|", "|"), (Strings{"k", "v", ""}));
    EXPECT_EQ(splitByString("a||b", "|"), (Strings{"a", "", "b"}));
    EXPECT_EQ(splitByString("", "|"), Strings{""});
    EXPECT_EQ(splitByString("a<->b<->", "<->"), (Strings{"a", "b", ""}));
}

TEST(TextHelpers, PathPieces) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* folder;
        const char* name;
    } cases[] = {
        {"Presets/Bass.quillo", "Bass.quillo", "Presets/", "Bass.quillo"},
        {"C:\\x\\y", "y", "C:\\x\\", "y"},
        {"a/b/", "b/", "a/b/", ""},
        {"plain", "plain", "", "plain"},
        {"", "", "", ""},
        {"/", "/", "/", ""},
    };
    // Both separators count. fileNameOf keeps a trailing slash, so "a/b/" gives "b/". splitPath
    // puts everything up to the last separator into folder and leaves name empty in that case.
    for (const Case& c : cases) {
        EXPECT_EQ(fileNameOf(c.path), c.fileName) << c.path;
        std::string folder, name;
        splitPath(c.path, &folder, &name);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
    // Either output pointer may be null.
    splitPath("a/b", nullptr, nullptr);

    // Only the part after the last dot is removed, and a name without a dot is returned unchanged.
    EXPECT_EQ(removeExtension("Pad.mk2.quillo"), "Pad.mk2");
    EXPECT_EQ(removeExtension("Pad"), "Pad");
    // The flag decides whether the separator itself is kept.
    EXPECT_EQ(truncateAtLast("a/b/c", '/', true), "a/b/");
    EXPECT_EQ(truncateAtLast("a/b/c", '/', false), "a/b");
    std::string s = "User/Mine.quillo";
    stripExtensionInPlace(s);
    EXPECT_EQ(s, "User/Mine");
    s = "NoDot";
    stripExtensionInPlace(s);
    EXPECT_EQ(s, "NoDot");

    // Only ASCII letters change case; bytes at or above 0x80 pass through untouched.
    EXPECT_EQ(toUpper("aZ9\xC3\xA9-x"), "AZ9\xC3\xA9-X");
    EXPECT_EQ(toLower("aZ9\xC3\x89-X"), "az9\xC3\x89-x");
    EXPECT_EQ(toForwardSlashes("C:\\a\\b/c"), "C:/a/b/c");
}

TEST(DirEntryOrder, FoldersFirstThenNamesIgnoringCaseWithSignedBytes) {
    // Kinds are passed as ints here. A larger kind sorts first regardless of the names: 1 before
    // 0, and 3 before 1.
    auto less = [](const char* a, int ka, const char* b, int kb) {
        return dirEntryLess(DirEntry(a, ka), DirEntry(b, kb));
    };
    // Names compare ignoring case, and a name that is a prefix of the other sorts first.
    EXPECT_TRUE(less("ab", 0, "ABC", 0));
    EXPECT_FALSE(less("ABC", 0, "ab", 0));
    EXPECT_TRUE(less("abc", 0, "abd", 0));
    // Bytes compare as signed chars, so a byte at or above 0x80 is negative and sorts before 'A'.
    EXPECT_TRUE(less("\xC3\xA9t\xC3\xA9", 0, "A", 0));
    EXPECT_TRUE(less("zeta", 1, "alpha", 0));
    EXPECT_TRUE(less("zeta", 3, "alpha", 1));
    // Names equal apart from case are neither less than the other, so their relative order is left
    // to the sort.
    EXPECT_FALSE(less("abc", 0, "ABC", 0));
    EXPECT_FALSE(less("ABC", 0, "abc", 0));
    EXPECT_TRUE(compareDirEntries(DirEntry("a", false), DirEntry("B", false)));
}

TEST(DirEntryTree, LinksSiblingsPathsAndLookup) {
    DirEntry root;
    DirEntry factory("Factory", true);
    factory.addChild(DirEntry("Bass", false));
    factory.addChild(DirEntry("Keys", false));
    factory.addChild(DirEntry("Pads", false));
    root.addChild(factory);
    // addChild copies: relink the grandchildren to the stored copy before relying on the links.
    for (DirEntry& c : root.children[0].children) c.parent = &root.children[0];

    DirEntry* bass = root.findByPath("Factory/Bass");
    ASSERT_NE(bass, nullptr);
    EXPECT_EQ(bass->name, "Bass");
    // Leading, repeated and trailing slashes are skipped, names must match in case, and an empty
    // path returns the start entry itself.
    EXPECT_EQ(root.findByPath("//Factory///Bass/"), bass);
    EXPECT_EQ(root.findByPath("factory/Bass"), nullptr);
    EXPECT_EQ(root.findByPath("Factory/Nope"), nullptr);
    EXPECT_EQ(root.findByPath(""), &root);
    EXPECT_EQ(root.childCount(), 1);

    // The path is relative to the given ancestor and leaves it out. With null it runs from the
    // topmost entry, whose empty name produces the leading slash.
    EXPECT_EQ(bass->path(&root), "Factory/Bass");
    EXPECT_EQ(bass->path(&root.children[0]), "Bass");
    EXPECT_EQ(bass->path(nullptr), "/Factory/Bass");

    DirEntry* pads = root.findByPath("Factory/Pads");
    // siblingOf(step, wrap) moves within the parent's children. From Pads (index 2), +1 wraps to
    // Bass (index 0), or gives null without wrapping. From Bass, -3 with wrapping lands back on
    // Bass, since (0 - 3) mod 3 is 0.
    EXPECT_EQ(pads->siblingOf(1, true), bass);
    EXPECT_EQ(pads->siblingOf(1, false), nullptr);
    EXPECT_EQ(bass->siblingOf(-1, true), pads);
    EXPECT_EQ(bass->siblingOf(-1, false), nullptr);
    EXPECT_EQ(bass->siblingOf(2, false), pads);
    EXPECT_EQ(bass->siblingOf(-3, true), bass);
    // With no parent, a step of 0 returns the entry itself and any other step returns null.
    EXPECT_EQ(root.siblingOf(0, false), &root);
    EXPECT_EQ(root.siblingOf(1, true), nullptr);

    // A detached copy keeps its link but is not among the parent's children.
    DirEntry stray = *bass;
    EXPECT_EQ(stray.parent, bass->parent);
    EXPECT_EQ(stray.siblingOf(1, true), nullptr);
}

TEST(Listings, SortedListingDotNamesAndTypes) {
    TempFolder t;
    t.makeFile("zeta.quillo");
    t.makeFile("Alpha.quillo");
    t.makeFolder("beta");
    t.makeFile(".hidden");
    t.makeFolder(".dotfolder");

    // By default dot names are skipped and folders come first, then names ignoring case, so Alpha
    // sorts before beta's files and zeta.
    EXPECT_EQ(namesOf(listDirectory(t.path())), (Strings{"beta", "Alpha.quillo", "zeta.quillo"}));
    std::vector<DirEntry> all = listDirectory(t.path());
    EXPECT_EQ(all[0].kind, DirEntry::Folder);
    EXPECT_EQ(all[1].kind, DirEntry::File);

    ScanOptions o;
    o.sorted = false; // the enumeration's own order: bytes
    EXPECT_EQ(namesOf(listDirectory(t.path(), o)), (Strings{"Alpha.quillo", "beta", "zeta.quillo"}));
    o.skipDotNames = false;
    EXPECT_EQ(namesOf(listDirectory(t.path(), o)),
              (Strings{".dotfolder", ".hidden", "Alpha.quillo", "beta", "zeta.quillo"}));
    ScanOptions files;
    // As the results show, mask 1 keeps only files and mask 2 only folders.
    files.typeMask = 1;
    EXPECT_EQ(namesOf(listDirectory(t.path(), files)), (Strings{"Alpha.quillo", "zeta.quillo"}));
    ScanOptions folders;
    folders.typeMask = 2;
    EXPECT_EQ(namesOf(listDirectory(t.path(), folders)), Strings{"beta"});
    // The pattern plays no part in a one-level listing.
    ScanOptions patterned;
    patterned.pattern = "nothing-matches";
    EXPECT_EQ(listDirectory(t.path(), patterned).size(), 3u);

    // A missing path, a file path or an empty path each give an empty list rather than an error.
    EXPECT_TRUE(listDirectory(t / "missing").empty());
    EXPECT_TRUE(listDirectory(t / "zeta.quillo").empty());
    EXPECT_TRUE(listDirectory("").empty());
}

TEST(Listings, TreeDepthAndParentLinks) {
    TempFolder t;
    t.makeFile("Factory/Bass/Deep.quillo");
    t.makeFile("Factory/Lead.quillo");
    t.makeFile("Factory/notes.txt");
    t.makeFile("User/Mine.quillo");
    t.makeFile("Top.quillo");
    t.makeFile("Factory/.secret.quillo");

    DirEntry root;
    ScanOptions o;
    o.typeMask = 1; // ignored: trees always hold files and folders
    o.pattern = ".none";
    // The pattern is ignored here as well: notes.txt is kept although ".none" matches nothing,
    // while the dot-named file is still skipped.
    scanDirectoryTree(t.path() + "", root, o);
    ASSERT_EQ(namesOf(root.children), (Strings{"Factory", "User", "Top.quillo"}));
    DirEntry* factory = &root.children[0];
    EXPECT_EQ(namesOf(factory->children), (Strings{"Bass", "Lead.quillo", "notes.txt"}));
    DirEntry* deep = root.findByPath("Factory/Bass/Deep.quillo");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->path(&root), "Factory/Bass/Deep.quillo");
    EXPECT_EQ(factory->parent, &root);
    // Wrapping with a single child returns that child.
    EXPECT_EQ(root.findByPath("User/Mine.quillo")->siblingOf(1, true)->name, "Mine.quillo");
    EXPECT_EQ(root.findByPath("Factory/Lead.quillo")->siblingOf(1, false)->name, "notes.txt");

    // Depth 1: one level below the start; that level itself is scanned with depth 0, so its
    // entries stay unlinked. Depth 0: the top level only, no links.
    ScanOptions one;
    one.depth = 1;
    DirEntry shallow;
    scanDirectoryTree(t.path(), shallow, one);
    EXPECT_EQ(namesOf(shallow.children[0].children), (Strings{"Bass", "Lead.quillo", "notes.txt"}));
    EXPECT_TRUE(shallow.children[0].children[0].children.empty());
    EXPECT_EQ(shallow.children[0].parent, &shallow);
    EXPECT_EQ(shallow.children[0].children[0].parent, nullptr);

    ScanOptions none;
    none.depth = 0;
    DirEntry top;
    // The stale child is gone after the scan, so the scan replaces existing children rather than
    // appending to them.
    top.children.emplace_back("stale", false);
    scanDirectoryTree(t.path(), top, none);
    EXPECT_EQ(namesOf(top.children), (Strings{"Factory", "User", "Top.quillo"}));
    EXPECT_TRUE(top.children[0].children.empty());
    EXPECT_EQ(top.children[0].parent, nullptr);
}

TEST(Listings, ListFilesRecursesInByteOrderAndNeverShowsDotNames) {
    TempFolder t;
    t.makeFile("b.quillo");
    t.makeFile("a.quillo");
    t.makeFile("C.quillo");
    t.makeFile("notes.txt");
    t.makeFile("A/x.quillo");
    t.makeFile("A/B/y.quillo");
    t.makeFile(".hidden/z.quillo");
    t.makeFile(".w.quillo");
    t.makeFile("A/.v.quillo");

    ScanOptions presets;
    // Mode 1 with ".quillo" keeps files ending in that extension. Results are paths relative to
    // the start, in byte order, so the uppercase "A/" and "C" come before lowercase names.
    presets.matchMode = 1;
    presets.typeMask = 1;
    presets.pattern = ".quillo";
    presets.skipDotNames = false; // dot names stay out of file searches regardless
    const Strings expected{"A/B/y.quillo", "A/x.quillo", "C.quillo", "a.quillo", "b.quillo"};
    EXPECT_EQ(listFiles(t.path(), presets), expected);
    // The start path works with or without its trailing slash.
    std::string noSlash = t.path();
    noSlash.pop_back();
    EXPECT_EQ(listFiles(noSlash, presets), expected);

    // The output-parameter overload replaces the vector's old content.
    Strings out{"old"};
    listFiles(t.path(), presets, out);
    EXPECT_EQ(out, expected);

    // Depth 0 lists only the start folder, and depth 1 adds one level below it.
    presets.depth = 0;
    EXPECT_EQ(listFiles(t.path(), presets), (Strings{"C.quillo", "a.quillo", "b.quillo"}));
    presets.depth = 1;
    EXPECT_EQ(listFiles(t.path(), presets), (Strings{"A/x.quillo", "C.quillo", "a.quillo", "b.quillo"}));

    // With default options the six files without a dot name are returned, notes.txt included.
    EXPECT_EQ(listFiles(t.path()).size(), 6u);
    EXPECT_TRUE(listFiles(t / "missing").empty());
    EXPECT_TRUE(listFiles("").empty());
}

TEST(Listings, LinksToFoldersAreNotFollowed) {
    TempFolder t;
    t.makeFile("real/inner.quillo");
    t.makeFile("file.quillo");
    // Links to folders (to itself, to its parent and an absolute one) are skipped, so none of them
    // can send a scan in circles. A link to a file is kept, and the dangling link and the FIFO are
    // dropped.
    ASSERT_EQ(symlink(".", (t / "real/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", (t / "real/up").c_str()), 0);
    ASSERT_EQ(symlink(t.path().c_str(), (t / "absolute").c_str()), 0);
    ASSERT_EQ(symlink("file.quillo", (t / "linked.quillo").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.quillo", (t / "dangling.quillo").c_str()), 0);
    ASSERT_EQ(mkfifo((t / "pipe.quillo").c_str(), 0600), 0);

    EXPECT_EQ(namesOf(listDirectory(t.path())), (Strings{"real", "file.quillo", "linked.quillo"}));
    EXPECT_EQ(namesOf(listDirectory(t / "real")), Strings{"inner.quillo"});
    EXPECT_EQ(listFiles(t.path()), (Strings{"file.quillo", "linked.quillo", "real/inner.quillo"}));

    DirEntry root;
    scanDirectoryTree(t.path(), root);
    ASSERT_EQ(namesOf(root.children), (Strings{"real", "file.quillo", "linked.quillo"}));
    EXPECT_EQ(namesOf(root.children[0].children), Strings{"inner.quillo"});

    // Reading through a link to a file works; a pipe is not a file and cannot block a reader.
    EXPECT_EQ(readTextFile(t / "linked.quillo"), "x");
    EXPECT_FALSE(fileExists(t / "pipe.quillo"));
    // The FIFO does not count as a file, and reading it returns empty rather than waiting for a
    // writer.
    EXPECT_TRUE(readFile(t / "pipe.quillo").empty());
}

TEST(Listings, FilterMatchesStopsAtMax) {
    Strings list(250, "Factory/Bass One");
    // Hits are indices into the list, matched ignoring case and capped at the maximum.
    std::vector<int32_t> hits = filterMatches(list, "bass", 100);
    ASSERT_EQ(hits.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(hits[i], i);

    Strings mixed{"Pad", "BASS low", "keys", "sub bass"};
    EXPECT_EQ(filterMatches(mixed, "Bass", 100), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(filterMatches(mixed, "Bass", 1), std::vector<int32_t>{1});
    EXPECT_EQ(filterMatches(mixed, "pad", 0), std::vector<int32_t>{0});
    EXPECT_EQ(filterMatches(mixed, "keys", 0), std::vector<int32_t>{});
}

TEST(Files, RoundTripCreatesFoldersOnlyWhenAsked) {
    TempFolder t;
    // The bytes include NUL, CR LF and 0xFF, so any text translation would show up as a mismatch.
    const std::string bytes("a\0b\r\n\xFF", 6);
    // Without the create flag, missing parent folders make the write fail and nothing is created.
    EXPECT_FALSE(writeFile(bytes.data(), bytes.size(), t / "X/New/Sub/file.bin", false));
    EXPECT_FALSE(std::filesystem::exists(t / "X"));
    EXPECT_TRUE(writeFile(bytes.data(), bytes.size(), t / "X/New/Sub/file.bin", true));
    EXPECT_TRUE(std::filesystem::is_directory(t / "X/New/Sub"));
    std::vector<char> read = readFile(t / "X/New/Sub/file.bin");
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
    EXPECT_EQ(readTextFile(t / "X/New/Sub/file.bin"), bytes);
    EXPECT_TRUE(fileExists(t / "X/New/Sub/file.bin"));

    // Overwriting replaces the whole content, keeps the file's permissions and leaves no
    // temporary file behind.
    chmod((t / "X/New/Sub/file.bin").c_str(), 0640);
    EXPECT_TRUE(writeTextFile("short", t / "X/New/Sub/file.bin"));
    EXPECT_EQ(readTextFile(t / "X/New/Sub/file.bin"), "short");
    struct stat st;
    ASSERT_EQ(stat((t / "X/New/Sub/file.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ScanOptions everything;
    everything.skipDotNames = false;
    // Dot names are listed too, so a leftover temporary file would appear here.
    EXPECT_EQ(namesOf(listDirectory(t / "X/New/Sub", everything)), Strings{"file.bin"});

    // A null pointer with size 0 writes an empty file.
    EXPECT_TRUE(writeFile(nullptr, 0, t / "empty.bin", false));
    EXPECT_TRUE(fileExists(t / "empty.bin"));
    EXPECT_TRUE(readFile(t / "empty.bin").empty());
    EXPECT_TRUE(readFile(t / "missing.bin").empty());
    EXPECT_FALSE(fileExists(t / "missing.bin"));
    EXPECT_FALSE(fileExists(t / "X"));
    // A folder is not a file, and reading one gives an empty result.
    EXPECT_TRUE(readFile(t / "X").empty());
    EXPECT_FALSE(fileExists(""));
}

TEST(Files, ReadingRefusesFilesLargerThanTheBound) {
    TempFolder t;
    // A sparse file: were it read, the test would need its full size in memory.
    const std::string big = t / "big.bin";
    std::ofstream(big, std::ios::binary) << "head";
    // Sets the size to 4 GiB without writing data.
    ASSERT_EQ(truncate(big.c_str(), off_t(1) << 32), 0);
    // The bound of 65536 is far below the file's size, so the read returns nothing rather than a
    // prefix.
    EXPECT_TRUE(readFile(big, 1 << 16).empty());

    const std::string bytes(1000, 'q');
    ASSERT_TRUE(writeFile(bytes.data(), bytes.size(), t / "file.bin", false));
    // A bound below the size gives an empty result, never a truncated one; a bound equal to or
    // above the size gives the whole file.
    const std::pair<size_t, size_t> cases[] = {{999, 0}, {1000, 1000}, {1001, 1000}, {SIZE_MAX, 1000}};
    for (auto [bound, expected] : cases) EXPECT_EQ(readFile(t / "file.bin", bound).size(), expected) << bound;
}

TEST(Files, CreateParentFolders) {
    TempFolder t;
    // Returns true only when it actually creates a folder.
    EXPECT_TRUE(createParentFolders(t / "p/q/file"));
    EXPECT_TRUE(std::filesystem::is_directory(t / "p/q"));
    EXPECT_FALSE(createParentFolders(t / "p/q/file")); // nothing left to create
    // Only the forward slash separates here.
    EXPECT_TRUE(createParentFolders(t / "r\\s/file"));
    EXPECT_TRUE(std::filesystem::is_directory(t / "r\\s"));

    // A bare file name has no folder part: no folder named like the file appears.
    const auto before = std::filesystem::current_path();
    // The working directory is changed for the relative name and restored at the end, and only
    // EXPECT checks run in between, so the restore is always reached.
    std::filesystem::current_path(t.path());
    EXPECT_FALSE(createParentFolders("bare.bin"));
    EXPECT_FALSE(std::filesystem::exists(t / "bare.bin"));
    EXPECT_TRUE(writeTextFile("here", "bare.bin"));
    EXPECT_EQ(readTextFile(t / "bare.bin"), "here");
    std::filesystem::current_path(before);

    t.makeFile("blocker");
    // A regular file in the path makes folder creation fail.
    EXPECT_FALSE(createParentFolders(t / "blocker/sub/file"));
}

// Every way a write can fail must report false and leave the previous file exactly as it was.
TEST(Files, FailedWritesLeaveTheOldFile) {
    TempFolder t;
    const std::string payload(4096, 'n');
    ScanOptions everything;
    everything.skipDotNames = false;

    // A regular file stands where the folder should be (fails for any user).
    t.makeFile("plain", "old");
    // Creating folders cannot get past the regular file, and the file keeps its content.
    EXPECT_FALSE(writeFile(payload.data(), payload.size(), t / "plain/inside.bin", true));
    EXPECT_FALSE(writeTextFile("new", t / "plain/sub/inside.bin"));
    EXPECT_EQ(readTextFile(t / "plain"), "old");

    // The target is a folder.
    t.makeFolder("folder");
    EXPECT_FALSE(writeTextFile("new", t / "folder"));
    EXPECT_TRUE(std::filesystem::is_directory(t / "folder"));

    // A read-only folder. root ignores permissions, so as root the write runs as nobody.
    t.makeFile("ro/settings.dat", "old");
    // The file itself is writable by everyone, and only the folder's 0555 mode stands in the way.
    // The test still expects the write to be refused with the file untouched.
    chmod(t.path().c_str(), 0755);
    chmod((t / "ro/settings.dat").c_str(), 0666);
    chmod((t / "ro").c_str(), 0555);
    const std::string target = t / "ro/settings.dat";
    int result = inChild([&] {
        // 2 signals that root could not be dropped, distinct from the write's own results, 1 and
        // 0.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
        return writeFile(payload.data(), payload.size(), target, true) ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readTextFile(target), "old");
    EXPECT_EQ(namesOf(listDirectory(t / "ro", everything)), Strings{"settings.dat"});

    // A file the user made read-only is not replaced behind their back.
    t.makeFile("open/locked.dat", "old");
    chmod((t / "open").c_str(), 0777);
    // The folder is open to everyone, but the file's 0444 mode must still make the write fail.
    chmod((t / "open/locked.dat").c_str(), 0444);
    result = inChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
        return writeTextFile("new", t / "open/locked.dat") ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readTextFile(t / "open/locked.dat"), "old");
    EXPECT_EQ(namesOf(listDirectory(t / "open", everything)), Strings{"locked.dat"});

    // A short write: the file size limit stops the data half-way.
    t.makeFile("big/preset.quillo", "old");
    result = inChild([&] {
        // SIGXFSZ is ignored, so going past the 1000-byte limit makes the write call fail instead
        // of killing the child; the 4096-byte payload goes past it.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        return writeFile(payload.data(), payload.size(), t / "big/preset.quillo", false) ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readTextFile(t / "big/preset.quillo"), "old");
    EXPECT_EQ(namesOf(listDirectory(t / "big", everything)), Strings{"preset.quillo"});

    // Names that cannot be files.
    EXPECT_FALSE(writeTextFile("new", t / "ends-in-slash/"));
    EXPECT_FALSE(writeTextFile("new", ""));
    EXPECT_FALSE(writeFile(nullptr, 3, t / "null.bin", true));
}

TEST(Files, WritesGoThroughALinkToAFile) {
    TempFolder t;
    t.makeFile("real/target.dat", "old");
    // The relative target is resolved from the link's folder.
    ASSERT_EQ(symlink("real/target.dat", (t / "link.dat").c_str()), 0);
    EXPECT_TRUE(writeTextFile("new", t / "link.dat"));
    // The link itself is kept; only its target's content changes.
    EXPECT_TRUE(std::filesystem::is_symlink(t / "link.dat"));
    EXPECT_EQ(readTextFile(t / "real/target.dat"), "new");
    EXPECT_EQ(readTextFile(t / "link.dat"), "new");
    ScanOptions everything;
    everything.skipDotNames = false;
    EXPECT_EQ(namesOf(listDirectory(t.path(), everything)), (Strings{"real", "link.dat"}));
    EXPECT_EQ(namesOf(listDirectory(t / "real", everything)), Strings{"target.dat"});
}

// A link the user made stays a link whatever a write finds at its end: the write lands on the
// target when the target's folder is there, and otherwise fails with everything left as it was.
TEST(Files, ALinkThatLeadsNowhereIsNeverReplaced) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links; // link, then what it points at
        const char* lands;                                      // where the bytes go; null: nowhere
    } cases[] = {
        {"to a file not there yet", {{"link.dat", "real/target.dat"}}, "real/target.dat"},
        {"absolute", {{"link.dat", "@real/target.dat"}}, "real/target.dat"},
        {"through a second link", {{"link.dat", "real/hop"}, {"real/hop", "target.dat"}}, "real/target.dat"},
        {"into a folder not there", {{"link.dat", "unmounted/drive/target.dat"}}, nullptr},
        {"absolute, into a folder not there", {{"link.dat", "@unmounted/target.dat"}}, nullptr},
        {"in a loop", {{"link.dat", "other.dat"}, {"other.dat", "link.dat"}}, nullptr},
        {"to a folder's name", {{"link.dat", "real/sub/"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        t.makeFolder("real");
        for (const auto& [link, to] : c.links) {
            // A leading '@' marks a target made absolute under the temporary folder; any other
            // target is relative to the link's folder.
            const std::string target = to[0] == '@' ? t / (to + 1) : std::string(to);
            ASSERT_EQ(symlink(target.c_str(), (t / link).c_str()), 0);
        }
        // The write succeeds exactly when the row names a landing place.
        EXPECT_EQ(writeTextFile("new", t / "link.dat"), c.lands != nullptr);
        for (const auto& link : c.links)
            EXPECT_TRUE(std::filesystem::is_symlink(t / link.first)) << link.first;
        if (c.lands != nullptr) {
            EXPECT_EQ(readTextFile(t / c.lands), "new");
            EXPECT_EQ(readTextFile(t / "link.dat"), "new");
        }
        // No missing folder along a link's target is ever created.
        EXPECT_FALSE(std::filesystem::exists(t / "unmounted"));
        // No temporary file is left behind anywhere.
        ScanOptions everything;
        everything.skipDotNames = false;
        for (const std::string& f : listFiles(t.path(), everything))
            EXPECT_EQ(f.find(".tmp-"), std::string::npos) << f;
    }
}

TEST(Files, ANewFileNeverOverwritesWhatIsThere) {
    TempFolder t;
    // Missing parent folders are created for a new file.
    EXPECT_TRUE(writeNewFile("abc", 3, t / "made/deep/new.dat"));
    EXPECT_EQ(readTextFile(t / "made/deep/new.dat"), "abc");

    t.makeFile("old.dat", "old");
    t.makeFolder("folder.dat");
    ASSERT_EQ(symlink("nowhere/x.dat", (t / "dangling.dat").c_str()), 0);
    ASSERT_EQ(symlink("old.dat", (t / "linked.dat").c_str()), 0);
    // Every existing entry is refused: a file, a folder, a dangling link, a link to a file and the
    // file this test just made.
    for (const char* name : {"old.dat", "folder.dat", "dangling.dat", "linked.dat", "made/deep/new.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(writeNewFile("new", 3, t / name));
    }
    EXPECT_EQ(readTextFile(t / "old.dat"), "old");
    EXPECT_EQ(readTextFile(t / "made/deep/new.dat"), "abc");
    EXPECT_TRUE(std::filesystem::is_directory(t / "folder.dat"));
    EXPECT_TRUE(std::filesystem::is_symlink(t / "dangling.dat"));
    // The dangling link is not followed to create its target's folder.
    EXPECT_FALSE(std::filesystem::exists(t / "nowhere"));
    ScanOptions everything;
    everything.skipDotNames = false;
    // The link to a file is listed, while the folder and the dangling link are not.
    EXPECT_EQ(listFiles(t.path(), everything), (Strings{"linked.dat", "made/deep/new.dat", "old.dat"}));
}

TEST(Clock, NowSecondsIsSteadyFromLoad) {
    // The readings count from load: the first is not negative and under an hour, and a later
    // reading is never smaller.
    double a = nowSeconds();
    double b = nowSeconds();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
    EXPECT_LT(a, 3600.0);
}
