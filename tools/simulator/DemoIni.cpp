// Writing the demo Lumeq.Ini.
#include "DemoIni.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <QList>
#include <QString>
#include <QStringEncoder>

std::string ToCp1251(const std::string& utf8) {
    QStringEncoder encoder("windows-1251");
    if (!encoder.isValid())
        throw std::runtime_error("this Qt has no code page 1251 (built without ICU?)");
    std::string out;
    // One character at a time, so that one the code page lacks becomes a '?' of its own.
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QList<uint> characters = text.toUcs4();
    for (const uint u : characters) {
        const char32_t c = u;
        encoder.resetState();
        const QByteArray b = encoder.encode(QString::fromUcs4(&c, 1));
        if (encoder.hasError() || b.isEmpty())
            out += '?';
        else
            out.append(b.constData(), static_cast<size_t>(b.size()));
    }
    return out;
}

namespace {

int32_t SingleBits(double v) {
    const float f = static_cast<float>(v);
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::string Hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The substance tokens of the program's gas-quality settings for the names a mixture file is
// likely to use, so that the demo shows calorific values from its first cycle.
std::string SpeciesToken(const std::string& name) {
    static const std::pair<const char*, const char*> names[] = {
        {"Метан", "CH4"},
        {"Этан", "C2H6"},
        {"Пропан", "C3H8"},
        {"н-Бутан", "nC4H10"},
        {"и-Бутан", "iC4H10"},
        {"н-Пентан", "nC5H12"},
        {"и-Пентан", "iC5H12"},
        {"нео-Пентан", "neoC5H12"},
        {"н-Гексан", "nC6H14"},
        {"Азот", "N2"},
        {"Диоксид углерода", "CO2"},
        {"Кислород", "O2"},
        {"Водород", "H2"},
        {"Гелий", "He"},
        {"Аргон", "Ar"},
        {"Оксид углерода", "CO"},
        {"Сероводород", "H2S"},
        {"Этилен", "C2H4"},
        {"Пропилен", "C3H6"},
    };
    for (const auto& [n, token] : names)
        if (name == n)
            return token;
    return {};
}

} // namespace

void WriteDemoIni(const std::string& path, const std::vector<Component>& mixture,
                  const DemoIniOptions& o) {
    // Distinct display colours, 0x00BBGGRR.
    static const uint32_t colors[] = {0x00C08000, 0x000000D0, 0x00808080, 0x00008000,
                                      0x000080FF, 0x00800080, 0x00C0C000, 0x00004080,
                                      0x00FF0000, 0x0000C0C0, 0x00400040, 0x00408000,
                                      0x000040C0, 0x00C00040, 0x00606000, 0x00000080};
    std::ostringstream s;
    s << "[Main]\r\n"
      << "Count=" << mixture.size() << "\r\n"
      << "Sourse=" << o.port << "\r\n"
      << "Min=0\r\n"
      << "Max=2500\r\n"
      << "Path=" << o.mailDir << "\r\n"
      << "PassWord=\r\n"
      << "CalibrCount=2\r\n"
      << "[DAc]\r\n"
      << "Force0=0\r\nForce1=" << o.gain1 << "\r\nForce2=" << o.gain2 << "\r\n"
      << "Filter=2000\r\nQuartzHertz=11059200\r\nMultiplaer=8\r\nRangeIn=0\r\nRangeOut=0\r\n";
    for (size_t n = 0; n < mixture.size(); ++n) {
        const Component& c = mixture[n];
        const int gain = 1 << (std::max(1, c.channel == 1 ? o.gain1 : o.gain2) - 1);
        // The program measures the restored peak height in counts: height x gain.
        const double a = c.percent / (c.height * gain);
        const double half = 2.5 * c.width;
        s << "[TimeWindow " << n << "]\r\n"
          << "WStart=" << std::lround(std::max(0.0, c.retention - half) * 1000) << "\r\n"
          << "WStop=" << std::lround((c.retention + half) * 1000) << "\r\n"
          << "Channel=" << (c.channel == 1 ? 0 : 4) << "\r\n"
          << "Name=" << ToCp1251(c.name) << "\r\n"
          << "Color=" << Hex8(colors[n % 16]) << "\r\n";
        for (int k = 0; k < 2; ++k)
            s << "A" << k << "=" << SingleBits(a) << "\r\nB" << k << "=0\r\nRightSide" << k
              << "=0\r\n";
    }
    s << "[Times]\r\n"
      << "Steps=0\r\n"
      << "GasOut=" << o.cycleSeconds * 1000 << "\r\n"
      << "GasLoad=1000\r\n"
      << "RelaxTime=1000\r\n"
      << "TimeOutInSec=30\r\n"
      << "GasExChg=" << SingleBits(o.lag) << "\r\n";
    // Only a mixture whose every component is named gets the section: an unnamed one would be
    // flagged as outside the property table every cycle.
    std::ostringstream gas;
    bool allNamed = !mixture.empty();
    for (size_t n = 0; n < mixture.size(); ++n) {
        const std::string token = SpeciesToken(mixture[n].name);
        allNamed = allNamed && !token.empty();
        gas << "Species" << n + 1 << "=" << token << "\r\nMolePercent" << n + 1 << "=1\r\n";
    }
    if (allNamed)
        s << "[GasQuality]\r\n"
          << gas.str() << "Combustion=25\r\nMetering=20\r\nTotalLow=97\r\nTotalHigh=103\r\n";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f || !(f << s.str()) || !f.flush())
        throw std::runtime_error("cannot write " + path);
}
