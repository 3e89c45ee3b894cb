#pragma once
// One preset as the map sees it: the label of its node and its normalised parameter values in
// schema order. Node i on the map stands for entry i of the list handed to the map.
#include <string>
#include <vector>

struct PatchMapEntry {
    std::string name;
    std::vector<float> values;
};
