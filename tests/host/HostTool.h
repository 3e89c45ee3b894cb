#pragma once
// Runs the test host (quillo_host) on the built bundle, each test in a data folder of its own.
#include "WavFile.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// One line of the host's output: a kind, then tab-separated key=value fields.
struct HostRecord {
    std::string kind;
    std::map<std::string, std::string> fields;

    const std::string& operator[](const std::string& key) const;
    double number(const std::string& key) const;
};

// Checks the listed fields of a record, naming each one that differs.
void expectFields(const HostRecord& record,
                  std::initializer_list<std::pair<const char*, const char*>> expected);

struct HostResult {
    int exitCode = -1;
    std::string out, err;
    std::vector<HostRecord> records;

    std::vector<HostRecord> all(const std::string& kind) const;
    HostRecord first(const std::string& kind) const; // empty when there is none
};

// Every test gets a folder of its own; tests that need the plug-in derive from PluginTest.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs quillo_host with these arguments; HOME and XDG_DATA_HOME point into the test's folder.
    HostResult host(const std::vector<std::string>& args) const;
    // The same, with the host left running in the background while the test works its window:
    // waitForOutput watches its output for a text; closeEditor closes an editor opened with
    // "--until closeFile()"; finishHost closes it too and waits for the host to end, or with no
    // time given reads what the host printed so far and leaves it running.
    void startHost(const std::vector<std::string>& args) const;
    bool waitForOutput(const std::string& text, double seconds = 20) const;
    void closeEditor() const;
    HostResult finishHost(double seconds = 60) const;
    std::string closeFile() const { return path("host.close"); }
    // Writes a file into the test's folder and returns its path.
    std::string file(const std::string& name, const std::string& bytes) const;
    std::string path(const std::string& name) const { return root + "/" + name; }
    std::string dataFolder() const { return root + "/data/Vantrel31/Quillo/"; }

    // Renders a script and reads the WAV back.
    Audio render(const std::string& script, const std::vector<std::string>& options = {});
    // The component state after optional options (--script, --state ...).
    std::string state(const std::vector<std::string>& options = {});

    static std::string bundle();
    std::string root;
};

class PluginTest : public HostTest {
protected:
    void SetUp() override;
};

std::string readBytes(const std::string& path);
float floatAt(const std::string& bytes, size_t offset);
int32_t intAt(const std::string& bytes, size_t offset);

// Audio measures over frames [from, to) of the left channel.
long firstAudibleFrame(const Audio& audio, float threshold = 0.0f); // -1 when silent throughout
double rms(const Audio& audio, size_t from, size_t to);
double pitchHz(const Audio& audio, size_t from, size_t to); // from upward zero crossings

// Offsets in the state chunk.
constexpr size_t kParamOffset = 17; // float of host parameter i at 17 + 4 i
inline size_t paramOffset(int id) {
    return kParamOffset + 4 * (size_t)id;
}
