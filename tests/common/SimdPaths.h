#pragma once
// The instruction-set paths of the engine's hot loops, for tests: run a check on each path this
// processor has, or run a whole test program on one path (QUILLO_TEST_SIMD_PATH=plain|sse4.1|avx,
// which fails every test when the processor cannot take that path).
#include "CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

inline const char* simdPathName(SimdPath path) {
    return path == SimdPath::Avx ? "avx" : path == SimdPath::Sse41 ? "sse4.1" : "plain";
}

// Every path this processor runs, narrowest first.
inline std::vector<SimdPath> availableSimdPaths() {
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::Plain, SimdPath::Sse41, SimdPath::Avx})
        if (p <= detectedSimdPath()) paths.push_back(p);
    return paths;
}

// Takes one path for a scope, then gives back the path the program runs on.
class ScopedSimdPath {
public:
    explicit ScopedSimdPath(SimdPath path) : previous(simdPath()) { taken = forceSimdPath(path); }
    ~ScopedSimdPath() { forceSimdPath(previous); }
    ScopedSimdPath(const ScopedSimdPath&) = delete;
    ScopedSimdPath& operator=(const ScopedSimdPath&) = delete;
    SimdPath path() const { return taken; }

private:
    SimdPath previous, taken;
};

// Runs body(path) once per available path, each under its own trace.
template <class Body> void forEachSimdPath(Body body) {
    for (SimdPath path : availableSimdPaths()) {
        ScopedSimdPath scope(path);
        SCOPED_TRACE(std::string("simd path ") + simdPathName(path));
        body(path);
    }
}

// The whole program on the path named by QUILLO_TEST_SIMD_PATH.
class SimdPathEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* wanted = std::getenv("QUILLO_TEST_SIMD_PATH");
        if (wanted == nullptr || *wanted == '\0') return;
        for (SimdPath path : {SimdPath::Plain, SimdPath::Sse41, SimdPath::Avx})
            if (wanted == std::string(simdPathName(path))) {
                ASSERT_EQ(forceSimdPath(path), path)
                    << "this processor cannot take the " << wanted << " path";
                return;
            }
        FAIL() << "QUILLO_TEST_SIMD_PATH names no path: " << wanted;
    }
};

inline const bool kSimdPathEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new SimdPathEnvironment), true);
