#pragma once
// Drives a fresh instance of the bundle's component straight through its VST 3 interfaces, the
// way hosts and plug-in validators probe it: which interfaces it answers and through which of them,
// routing, bus layouts, sample sizes, the process context it asks for, and the activation and
// processing calls in unusual orders. One record per probe.
#include <cstdio>
#include <string>

bool printConformance(const std::string& bundle, std::FILE* out, std::string& error);
