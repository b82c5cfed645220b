// The gas mixture the simulated instrument analyses.
//
// Mixture file: UTF-8 text, one component per line, '#' starts a comment:
//     channel  retention_s  width_s  height  percent  name...
// channel is 1 or 2; retention is the peak's time from the start of the cycle; width is the
// peak's standard deviation; height is the peak's height in converter counts at gain 1 before
// the detector's lag; percent is the component's share, used for the demo calibration; the
// name (the rest of the line) may contain blanks.
#pragma once

#include <string>
#include <vector>

struct Component {
    int channel = 1;
    double retention = 0; // s
    double width = 1;     // s (standard deviation)
    double height = 0;    // counts at gain 1
    double percent = 0;
    std::string name; // UTF-8
};

std::vector<Component> DefaultMixture();
// Throws std::runtime_error naming the file and line when the text is not a mixture.
std::vector<Component> LoadMixture(const std::string& path);
