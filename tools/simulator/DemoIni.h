// A demo settings file for the program that matches the simulated mixture, so that the first
// run already gives a sensible composition.
#pragma once

#include <string>
#include <vector>

#include "Mixture.h"

struct DemoIniOptions {
    std::string port;         // the "Sourse" the program opens
    std::string mailDir;      // the data receiver's directory
    double lag = 0.5;         // written as the program's gas exchange rate
    int gain1 = 3, gain2 = 4; // gain codes of channel I and II
    int cycleSeconds = 100;
};

// Writes the file (code page 1251); throws std::runtime_error when it cannot.
void WriteDemoIni(const std::string& path, const std::vector<Component>& mixture,
                  const DemoIniOptions& options);
// UTF-8 to code page 1251; a character the code page lacks becomes '?'.
std::string ToCp1251(const std::string& utf8);
