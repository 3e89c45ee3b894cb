// The component probed straight through its VST 3 interfaces, as hosts and plug-in validators do.
#include "HostTool.h"

#include <set>

namespace {

class HostConformance : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        probe = host({"conformance", bundle()});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
    }
    HostRecord find(const std::string& kind, const std::string& key, const std::string& value) const {
        for (const auto& r : probe.all(kind))
            if (r[key] == value) return r;
        ADD_FAILURE() << "no " << kind << " with " << key << "=" << value;
        return {};
    }

    HostResult probe;
};

// Since SDK 3.7 a processor must say which process-context fields it reads; the instrument reads
// none (no tempo, transport or time), so it asks for nothing and hosts can skip filling them.
TEST_F(HostConformance, AsksForNoProcessContext) {
    expectFields(find("iface", "name", "IProcessContextRequirements"), {{"result", "ok"}, {"same", "1"}});
    expectFields(probe.first("context"), {{"flags", "0"}});
}

// One object answers every interface it implements from each of its faces, with one identity;
// what it does not implement is refused with the out pointer cleared.
TEST_F(HostConformance, EveryInterfaceFromEveryFace) {
    const std::set<std::string> implemented = {"FUnknown",        "IPluginBase",
                                               "IComponent",      "IAudioProcessor",
                                               "IEditController", "IProcessContextRequirements",
                                               "IUnitInfo",       "IMidiMapping"};
    const std::set<std::string> refused = {"IConnectionPoint", "IComponentHandler"};
    std::set<std::string> seen;
    for (const auto& r : probe.all("iface")) {
        const std::string what = r["name"] + " via " + r["via"];
        seen.insert(what);
        if (implemented.count(r["name"])) {
            EXPECT_EQ(r["result"], "ok") << what;
            EXPECT_EQ(r["same"], "1") << what;
        } else {
            ASSERT_TRUE(refused.count(r["name"])) << what;
            EXPECT_EQ(r["result"], "nointerface") << what;
            EXPECT_EQ(r["cleared"], "1") << what;
        }
    }
    EXPECT_EQ(seen.size(), (implemented.size() + refused.size()) * 3);
}

TEST_F(HostConformance, RoutingBusLayoutsSampleSizeAndLatency) {
    // Notes on the event bus, any channel, end on the one stereo output; there is nothing else.
    const std::pair<const char*, const char*> routes[] = {
        {"event:0:-1", "ok"}, {"event:0:3", "ok"}, {"event:1:-1", "false"}, {"audio:0:-1", "false"}};
    for (auto [in, result] : routes) {
        const HostRecord r = find("routing", "in", in);
        EXPECT_EQ(r["result"], result) << in;
        if (std::string(result) == "ok") {
            EXPECT_EQ(r["out"], "audio:0:-1") << in;
        }
    }
    // Only stereo out and no input is taken; any refusal leaves the layout at stereo.
    for (const auto& r : probe.all("arrangement")) {
        EXPECT_EQ(r["result"], r["case"] == "stereo" ? "ok" : "false") << r["case"];
        EXPECT_EQ(r["after"], "stereo") << r["case"];
    }
    EXPECT_EQ(probe.all("arrangement").size(), 9u);
    expectFields(find("samplesize", "bits", "32"), {{"can", "ok"}});
    expectFields(find("samplesize", "bits", "64"), {{"can", "false"}, {"setup", "false"}});
    expectFields(probe.first("latency"), {{"samples", "0"}});
}

// Hosts call activation and processing in every order, repeat them, and send empty or bufferless
// blocks at any time: every call is accepted, nothing sounds before the set-up, and notes sent
// before it do not pile up into the first real block.
TEST_F(HostConformance, ActivationAndProcessingInAnyOrder) {
    const auto steps = probe.all("step");
    ASSERT_EQ(steps.size(), 24u);
    for (const auto& s : steps) {
        EXPECT_EQ(s["result"], "ok") << s["call"];
        if (!s["finite"].empty()) {
            EXPECT_EQ(s["finite"], "1") << s["call"];
        }
    }
    for (const char* silent : {"process-empty-inactive", "process-nobuffers-inactive", "process-unset",
                               "process-empty", "process-empty-stopped"})
        EXPECT_EQ(find("step", "call", silent).number("peak"), 0.0) << silent;
    const double first = find("step", "call", "process-note").number("peak");
    EXPECT_GT(first, 0.05);
    // One note after a stop and restart sounds as the first one did: nothing left over.
    EXPECT_DOUBLE_EQ(find("step", "call", "process-note-restart").number("peak"), first);
    expectFields(probe.first("released"), {{"refs", "0"}});
}

} // namespace
