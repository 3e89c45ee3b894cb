/*
 * Runs the test host as a shell command inside a temporary folder made for each test, then reads
 * back what it left: the exit code, stdout and stderr, the records parsed from stdout, rendered
 * WAV files and state bytes. SetUp creates the folder with home and data subfolders that the
 * command points HOME and XDG_DATA_HOME into. host runs the command and waits for it. startHost
 * runs it in a background subshell that writes the exit code to host.rc, and waitForOutput and
 * finishHost poll for that file. The audio measures and byte readers then work on what was read
 * back.
 */
#include "HostTool.h"

#include "WaitUntil.h"
#include "signal_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace {

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close the
// quote, add an escaped quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out.append("'\\''");
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// Each line becomes one record: the text before the first tab is the kind, and every later
// tab-separated field is split at its first '='. Fields without '=' are dropped, a repeated key
// keeps its last value, and an empty line gives a record with an empty kind.
std::vector<HostRecord> parseRecords(const std::string& text) {
    std::vector<HostRecord> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        HostRecord r;
        std::istringstream parts(line);
        std::getline(parts, r.kind, '\t');
        for (std::string field; std::getline(parts, field, '\t');) {
            auto eq = field.find('=');
            if (eq != std::string::npos) r.fields[field.substr(0, eq)] = field.substr(eq + 1);
        }
        records.push_back(r);
    }
    return records;
}

std::vector<float> leftChannel(const Audio& audio, size_t from, size_t to) {
    to = std::min(to, audio.frames());
    // Clamps to the audio length and returns an empty vector when there are no channels or the
    // range is empty.
    if (audio.channels.empty() || from >= to) return {};
    return std::vector<float>(audio.channels[0].begin() + (std::ptrdiff_t)from,
                              audio.channels[0].begin() + (std::ptrdiff_t)to);
}

} // namespace

const std::string& HostRecord::operator[](const std::string& key) const {
    // A missing key returns a reference to this one static empty string, so the reference stays
    // valid after the record is gone.
    static const std::string none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
}

double HostRecord::number(const std::string& key) const {
    const std::string& v = (*this)[key];
    // A missing or empty field gives NaN; text that is not a number gives strtod's 0.
    return v.empty() ? std::nan("") : std::strtod(v.c_str(), nullptr);
}

void expectFields(const HostRecord& record,
                  std::initializer_list<std::pair<const char*, const char*>> expected) {
    for (const auto& [key, value] : expected) EXPECT_EQ(record[key], value) << record.kind << " " << key;
}

std::vector<HostRecord> HostResult::all(const std::string& kind) const {
    std::vector<HostRecord> out;
    for (const auto& r : records)
        if (r.kind == kind) out.push_back(r);
    return out;
}

HostRecord HostResult::first(const std::string& kind) const {
    for (const auto& r : records)
        if (r.kind == kind) return r;
    // When no record matches, a default record with an empty kind is returned.
    return {};
}

// QUILLO_TEST_BUNDLE runs the tests on another copy of the bundle, e.g. the installed one.
std::string HostTest::bundle() {
    const char* other = std::getenv("QUILLO_TEST_BUNDLE");
    // When the variable is unset or empty, the built-in bundle path is used.
    return other && *other ? other : QUILLO_BUNDLE;
}

void PluginTest::SetUp() {
    // Skips only when the build has no plug-in and no other bundle is named.
    if (!QUILLO_HAVE_PLUGIN && !std::getenv("QUILLO_TEST_BUNDLE"))
        GTEST_SKIP() << "the plug-in bundle is not part of this build";
    HostTest::SetUp();
}

void HostTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-host-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/data");
}

void HostTest::TearDown() {
    // On failure the folder is kept and its path printed.
    if (!root.empty() && !HasFailure()) std::filesystem::remove_all(root);
    if (HasFailure()) std::printf("test files kept in %s\n", root.c_str());
}

void HostTest::startHost(const std::vector<std::string>& args) const {
    // Removes the files of an earlier run first, so that the polling for host.rc and the output
    // sees only this run.
    std::filesystem::remove(root + "/host.rc");
    std::filesystem::remove(root + "/host.out");
    std::filesystem::remove(closeFile());
    std::string cmd = "( ";
    for (const std::string& part : {"HOME=" + quoted(root + "/home"),
                                    "XDG_DATA_HOME=" + quoted(root + "/data"), quoted(QUILLO_HOST_EXE)})
        cmd.append(part).append(" ");
    for (const auto& a : args) cmd.append(quoted(a)).append(" ");
    cmd.append(">").append(quoted(root + "/host.out")).append(" 2>").append(quoted(root + "/host.err"));
    // host.rc is written only after the host exits, and the trailing & sends the whole subshell to
    // the background, so std::system returns at once.
    cmd.append("; echo $? >").append(quoted(root + "/host.rc")).append(" ) &");
    std::system(cmd.c_str());
}

bool HostTest::waitForOutput(const std::string& text, double seconds) const {
    bool seen = false;
    waitUntil(
        [&] {
            seen = readBytes(root + "/host.out").find(text) != std::string::npos;
            // Stops once the text appears or host.rc exists, meaning the host has ended; the
            // result is false on timeout or when the host exited without printing the text.
            return seen || std::filesystem::exists(root + "/host.rc");
        },
        seconds);
    return seen;
}

void HostTest::closeEditor() const {
    std::ofstream(closeFile()).put('\n');
}

HostResult HostTest::finishHost(double seconds) const {
    HostResult result;
    if (seconds > 0) {
        closeEditor();
        waitUntil([&] { return !readBytes(root + "/host.rc").empty(); }, seconds);
    }
    const std::string rc = readBytes(root + "/host.rc");
    // Missing or empty host.rc, as while the host is still running, gives an exit code of -1.
    result.exitCode = rc.empty() ? -1 : std::atoi(rc.c_str());
    result.out = readBytes(root + "/host.out");
    result.err = readBytes(root + "/host.err");
    result.records = parseRecords(result.out);
    return result;
}

HostResult HostTest::host(const std::vector<std::string>& args) const {
    std::string cmd;
    for (const std::string& part : {"HOME=" + quoted(root + "/home"),
                                    "XDG_DATA_HOME=" + quoted(root + "/data"), quoted(QUILLO_HOST_EXE)})
        cmd.append(part).append(" ");
    for (const auto& a : args) cmd.append(quoted(a)).append(" ");
    cmd.append(">").append(quoted(root + "/host.out")).append(" 2>").append(quoted(root + "/host.err"));
    HostResult result;
    const int status = std::system(cmd.c_str());
    // A shell that was ended by a signal reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readBytes(root + "/host.out");
    result.err = readBytes(root + "/host.err");
    result.records = parseRecords(result.out);
    return result;
}

std::string HostTest::file(const std::string& name, const std::string& bytes) const {
    const std::string p = path(name);
    std::ofstream(p, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
    return p;
}

Audio HostTest::render(const std::string& script, const std::vector<std::string>& options) {
    // The host receives its arguments in this order: render, the bundle, the script file, the
    // output WAV, then the options.
    std::vector<std::string> args{"render", bundle(), file("render.txt", script), path("render.wav")};
    args.insert(args.end(), options.begin(), options.end());
    HostResult r = host(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Audio audio;
    EXPECT_TRUE(readWavFile(path("render.wav"), audio));
    return audio;
}

std::string HostTest::state(const std::vector<std::string>& options) {
    std::vector<std::string> args{"state", bundle(), path("state.bin")};
    args.insert(args.end(), options.begin(), options.end());
    HostResult r = host(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return readBytes(path("state.bin"));
}

long firstAudibleFrame(const Audio& audio, float threshold) {
    for (size_t i = 0; i < audio.frames(); ++i)
        for (const auto& ch : audio.channels)
            if (std::fabs(ch[i]) > threshold) return (long)i;
    return -1;
}

double rms(const Audio& audio, size_t from, size_t to) {
    return signal_measure::rms(leftChannel(audio, from, to));
}

double pitchHz(const Audio& audio, size_t from, size_t to) {
    // The zero-crossing rate is scaled by the sample rate to give Hz.
    return signal_measure::zeroCrossingFrequency(leftChannel(audio, from, to)) * audio.sampleRate;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, which finishHost relies on while
    // host.rc is missing.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

float floatAt(const std::string& bytes, size_t offset) {
    float v = std::nanf("");
    // Copies four bytes in host byte order; an offset too close to the end leaves the NaN
    // sentinel.
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

int32_t intAt(const std::string& bytes, size_t offset) {
    int32_t v = INT32_MIN;
    // An offset too close to the end leaves the INT32_MIN sentinel.
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}
