// The default natural-gas mixture and the mixture file reader.
#include "Mixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

std::vector<Component> DefaultMixture() {
    // Channel I separates the light components, channel II the heavier hydrocarbons.
    return {
        {1, 12.0, 1.0, 30000, 1.50, "Азот"},
        {1, 20.0, 1.5, 450000, 92.00, "Метан"},
        {1, 38.0, 2.0, 20000, 0.80, "Диоксид углерода"},
        {1, 55.0, 2.5, 60000, 3.20, "Этан"},
        {2, 30.0, 2.0, 40000, 1.60, "Пропан"},
        {2, 58.0, 3.0, 15000, 0.45, "и-Бутан"},
        {2, 75.0, 3.5, 15000, 0.45, "н-Бутан"},
    };
}

std::vector<Component> LoadMixture(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read mixture file " + path);
    std::vector<Component> mix;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream s(line);
        Component c;
        if (!(s >> c.channel))
            continue; // blank or comment line
        if (!(s >> c.retention >> c.width >> c.height >> c.percent) ||
            (c.channel != 1 && c.channel != 2) || c.width <= 0 || c.retention < 0) {
            throw std::runtime_error(path + ":" + std::to_string(number) +
                                     ": expected channel(1|2) retention width(>0) height "
                                     "percent name");
        }
        std::getline(s >> std::ws, c.name);
        while (!c.name.empty() && (c.name.back() == ' ' || c.name.back() == '\r'))
            c.name.pop_back();
        if (c.name.empty())
            c.name = "Компонент " + std::to_string(mix.size() + 1);
        mix.push_back(c);
    }
    if (mix.empty())
        throw std::runtime_error("no components in mixture file " + path);
    if (mix.size() > 16)
        throw std::runtime_error("more than 16 components in mixture file " + path);
    return mix;
}
