// What a DAW learns about the bundle when it scans and loads it.
#include "BundleIdentity.h"
#include "HostTool.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

// Runs the host tool's `info` command on the bundle once per test and keeps the parsed records, so
// each test below only reads `info` and never starts the host itself.
class HostInfo : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // After a skip or fatal failure in the base setup, the host is not run and `info` stays
        // default; the test body does not run in that case.
        if (IsSkipped() || HasFatalFailure()) return;
        info = host({"info", bundle()});
        // The host's error stream is attached so a failed scan shows why it failed.
        ASSERT_EQ(info.exitCode, 0) << info.err;
    }

    // Scans the `param` records in listing order and returns the first whose `id` string equals
    // the decimal form of `id`, or an empty record when none matches.
    HostRecord param(int id) const {
        for (const auto& p : info.all("param"))
            if (p["id"] == std::to_string(id)) return p;
        return {};
    }
    // Returns "?" when no unit has that id, so a broken unit link shows up in the failure message
    // as "?" rather than as a real unit name.
    std::string unitName(const std::string& unitId) const {
        for (const auto& u : info.all("unit"))
            if (u["id"] == unitId) return u["name"];
        return "?";
    }

    HostResult info;
};

TEST_F(HostInfo, FactoryAndClassIdentity) {
    expectFields(info.first("module"),
                 {{"ModuleEntry", "1"}, {"ModuleExit", "1"}, {"GetPluginFactory", "1"}});
    const auto factories = info.all("factory");
    // Two factory records are expected: the first carries the check that a second factory request
    // gives the same factory, the second carries the class count.
    ASSERT_EQ(factories.size(), 2u);
    expectFields(factories[0], {{"sameOnSecondCall", "1"}});
    expectFields(factories[1], {{"classes", "1"}});
    const HostRecord classRecord = info.first("class");
    for (const IdentityField& row : kBundleIdentity) {
        // Identity rows tagged `factory` are checked against the first factory record; every other
        // row is checked against the first class record.
        const HostRecord& record = std::string(row.record) == "factory" ? factories[0] : classRecord;
        // ASSERT before EXPECT: a missing field stops the test and names the row, instead of
        // comparing against an absent value.
        ASSERT_TRUE(record.fields.count(row.field)) << row.record << " " << row.field;
        EXPECT_EQ(record[row.field], row.value) << row.record << " " << row.field;
    }
    expectFields(info.first("juce"), {{"name", "Quillo"},
                                      {"manufacturer", "Vantrel31"},
                                      {"instrument", "1"},
                                      {"acceptsMidi", "1"},
                                      {"producesMidi", "0"}});
}

TEST_F(HostInfo, BusesLatencyAndTail) {
    std::map<std::string, std::string> counts;
    // Each bus summary is keyed by media and direction, for example "audio out"; a combination the
    // host never reported reads back as an empty string from the map and fails its check.
    for (const auto& b : info.all("buses")) counts[b["media"] + " " + b["direction"]] = b["count"];
    EXPECT_EQ(counts["audio in"], "0");
    EXPECT_EQ(counts["audio out"], "1");
    EXPECT_EQ(counts["event in"], "1");
    EXPECT_EQ(counts["event out"], "0");
    for (const auto& b : info.all("bus")) {
        if (b["media"] == "audio") {
            EXPECT_EQ(b["name"], "Main");
            EXPECT_EQ(b["channels"], "2");
            EXPECT_EQ(b["type"], "main");
        } else {
            EXPECT_EQ(b["name"], "MIDI Input");
            EXPECT_EQ(b["channels"], "1");
        }
    }
    const HostRecord processor = info.first("processor");
    EXPECT_EQ(processor["latency"], "0");
    EXPECT_EQ(processor["tail"], "infinite");
    EXPECT_EQ(processor["float32"], "1");
    EXPECT_EQ(info.first("juce")["inputs"], "0");
    EXPECT_EQ(info.first("juce")["outputs"], "2");
}

TEST_F(HostInfo, EightyEightAutomatableParametersInSchemaOrder) {
    std::vector<int> automatable;
    for (const auto& p : info.all("param")) {
        // A substring search on the flags text, so `automate` counts wherever it sits among the
        // other flags.
        if (p["flags"].find("automate") != std::string::npos) {
            automatable.push_back(std::stoi(p["id"]));
            EXPECT_EQ(p["units"], "") << p["title"];
        } else {
            // Only the MIDI-mapping parameters may be listed besides them, hidden from automation.
            EXPECT_GE(std::stoi(p["id"]), 65538) << p["title"];
            EXPECT_NE(p["flags"].find("hidden"), std::string::npos) << p["title"];
        }
    }
    ASSERT_EQ(automatable.size(), 88u);
    // Automatable ids must be exactly 0 through 87, in the order the host listed them.
    for (int i = 0; i < 88; ++i) EXPECT_EQ(automatable[(size_t)i], i);
}

TEST_F(HostInfo, ParameterTitlesRangesAndDefaults) {
    struct Case {
        int id;
        const char* title;
        double min, max, def;
    };
    const Case cases[] = {
        {0, "Op1 Multiple", 0.25, 32, 1},
        {1, "Op1 Detune", -700, 700, 0},
        {8, "Op3 FM", 0, 4, 0},
        {9, "Op1 Volume", 0, 99, 50},
        {12, "Stereo", 0, 100, 0},
        {13, "Filter Cutoff", 10, 30000, 30000},
        {15, "Bit Depth", 1, 24, 24},
        {18, "LFO Rate", 0.01, 100, 1},
        {24, "Loudness Attack", 0, 5000, 10},
        {27, "Loudness Release", 0.01, 10, 0.2},
        {28, "Polyphonic Mode", 0, 1, 1},
        {32, "Reverb Decay", 0.1, 10, 1},
        {36, "Key > Multiple", -100, 100, 0},
        {51, "LFO > Filter", -100, 100, 0},
        {52, "Flux > Multiple", 0, 8, 1},
        {55, "Flux > Filter", 0, 8, 1},
        {56, "Op1 Multiple Mod", -99, 99, 0},
        {68, "Stereo Mod", -99, 99, 0},
        {69, "Filter Cutoff Mod", -99, 99, 0},
        {76, "Modulation Attack Mod", -99, 99, 0},
        {87, "Reverb Mix Mod", -99, 99, 0},
    };
    for (const Case& c : cases) {
        const HostRecord p = param(c.id);
        EXPECT_EQ(p["title"], c.title) << c.id;
        // The tolerance scales with the range end, never dropping below 1e-4: Filter Cutoff (max
        // 30000) allows 3, Op1 Multiple (max 32) allows 0.0032, and LFO Rate (max 100) allows
        // 0.01.
        const double tol = 1e-4 * std::max(1.0, std::fabs(c.max));
        EXPECT_NEAR(p.number("min"), c.min, tol) << c.title;
        EXPECT_NEAR(p.number("max"), c.max, tol) << c.title;
        EXPECT_NEAR(p.number("default"), c.def, tol) << c.title;
        // The current value must equal the default, so a freshly loaded instance starts at its
        // defaults.
        EXPECT_NEAR(p.number("value"), c.def, tol) << c.title;
    }
    // The exponential ends are exact, so the default state does not depend on the maths library.
    EXPECT_EQ(param(13)["max"], "30000");
    EXPECT_EQ(param(13)["default"], "30000");
}

TEST_F(HostInfo, UnitsFollowGroupLabels) {
    const HostRecord units = info.first("units");
    EXPECT_EQ(units["programLists"], "0");
    std::vector<std::string> underRoot;
    std::string midiUnit;
    for (const auto& u : info.all("unit")) {
        if (u["id"] == "0") {
            EXPECT_EQ(u["name"], "Root");
            EXPECT_EQ(u["parent"], "-1");
        } else if (u["parent"] == "0") {
            underRoot.push_back(u["name"]);
            if (u["name"] == "MIDI CCs") midiUnit = u["id"];
        }
    }
    const std::vector<std::string> groups{"Op1",        "Op2",      "Op3",    "Filter",  "LFO",
                                          "Modulation", "Loudness", "Reverb", "MIDI CCs"};
    // Vector equality checks both the group names and the order in which the host lists them under
    // the root.
    EXPECT_EQ(underRoot, groups);
    bool foundChannel = false;
    for (const auto& u : info.all("unit"))
        if (u["name"] == "CH1") {
            foundChannel = true;
            // `midiUnit` stays empty if no MIDI CCs group was found, and then this check fails.
            EXPECT_EQ(u["parent"], midiUnit);
        }
    EXPECT_TRUE(foundChannel);

    struct Case {
        int id;
        const char* unit;
    };
    // Parameters outside any group, such as 12 Stereo and 36 Key > Multiple, must resolve to the
    // root unit.
    const Case cases[] = {{0, "Op1"},     {5, "Op2"},   {9, "Op1"},     {11, "Op3"},        {12, "Root"},
                          {13, "Filter"}, {15, "Root"}, {19, "LFO"},    {20, "Modulation"}, {27, "Loudness"},
                          {28, "Root"},   {31, "Root"}, {35, "Reverb"}, {36, "Root"},       {55, "Root"},
                          {56, "Root"},   {87, "Root"}};
    for (const Case& c : cases) EXPECT_EQ(unitName(param(c.id)["unit"]), c.unit) << c.id;
    for (const auto& p : info.all("param")) {
        // Ids from 65538 upward are the hidden MIDI-mapping parameters; each one must sit in the
        // CH1 unit.
        if (std::stoi(p["id"]) < 65538) continue;
        EXPECT_EQ(unitName(p["unit"]), "CH1") << p["title"];
    }
}

TEST_F(HostInfo, MidiMappingOfControllersPressureAndBend) {
    HostRecord ids;
    std::set<std::string> channels;
    for (const auto& m : info.all("midimap")) {
        // Reuses a HostRecord as a name-to-id map, so that `expectFields` can check the mappings.
        ids.fields[m["name"]] = m["id"];
        channels.insert(m["channel"]);
    }
    EXPECT_EQ(channels, std::set<std::string>{"1"});
    // 130 matches the id span 65538 through 65667 inclusive; the checked ids fit one offset, for
    // example cc64 at 65538 + 64 = 65602 and pressure at 65538 + 128 = 65666.
    EXPECT_EQ(info.first("midimapping")["mapped"], "130");
    expectFields(ids, {{"cc0", "65538"},
                       {"cc1", "65539"},
                       {"cc64", "65602"},
                       {"cc123", "65661"},
                       {"pressure", "65666"},
                       {"bend", "65667"}});
}

TEST_F(HostInfo, FirstInstanceCreatesTheSettingsFile) {
    // The settings file checked here was written by the host run in the fixture's setup.
    EXPECT_EQ(readBytes(dataFolder() + "Data/userSettings.dat"), "ui_theme\nDefault.txt\n");
}

// Built on PluginTest rather than HostInfo, so no host run happens before the existing settings
// are written.
TEST_F(PluginTest, ExistingSettingsFileIsLeftAlone) {
    const std::string settings = "ui_size_percent\n150\nui_theme\nDark.txt\n";
    std::filesystem::create_directories(dataFolder() + "Data");
    file("data/Vantrel31/Quillo/Data/userSettings.dat", settings);
    ASSERT_EQ(host({"info", bundle()}).exitCode, 0);
    EXPECT_EQ(readBytes(dataFolder() + "Data/userSettings.dat"), settings);
}

// Settings kept as a link to a dotfiles folder or drive not mounted yet: loading the plug-in leaves
// the link a link, and writes the defaults through it once the target's folder is there.
TEST_F(PluginTest, ASettingsLinkThatLeadsNowhereStaysALink) {
    const std::string link = dataFolder() + "Data/userSettings.dat";
    const std::string target = path("dotfiles/quillo/userSettings.dat");
    std::filesystem::create_directories(dataFolder() + "Data");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Runs the not-mounted case first and then the mounted case, against the same link, so the
    // second run must write through a link the first run left in place.
    for (bool mounted : {false, true}) {
        SCOPED_TRACE(mounted ? "its folder is there" : "its folder is not mounted");
        if (mounted) std::filesystem::create_directories(path("dotfiles/quillo"));
        const HostResult r = host({"info", bundle()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        std::error_code ec;
        EXPECT_EQ(std::filesystem::read_symlink(link, ec), target);
        // The target holds the default settings only once its folder exists; while the folder is
        // missing, nothing may be written there.
        EXPECT_EQ(readBytes(target), mounted ? "ui_theme\nDefault.txt\n" : "");
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() + "Data"))
            names.insert(entry.path().filename());
        // Only `init.quillo` and the link itself may be left in the folder, with no replacement
        // file or extra entry next to the link.
        EXPECT_EQ(names, (std::set<std::string>{"init.quillo", "userSettings.dat"}));
    }
}

TEST_F(HostTest, MissingBundleIsReported) {
    const HostResult r = host({"info", path("Nothing.vst3")});
    EXPECT_NE(r.exitCode, 0);
    // The error message must name the bundle path that could not be found.
    EXPECT_NE(r.err.find("Nothing.vst3"), std::string::npos) << r.err;
}

} // namespace
