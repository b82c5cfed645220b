// kestrola-gas: SPECIES=PERCENT arguments in, one JSON object out. Any fault in the arguments
// ends with a message on standard error and nothing on standard output, so a script that reads
// the output never mistakes half an answer for a result.
#include "gas/GasCli.h"

#include "gas/GasQuality.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace gas {
namespace {

const char* Usage =
    "usage: kestrola-gas [--combustion 0|15|15.55|20|25] [--metering 0|15|15.55|20] "
    "SPECIES=PERCENT...";

bool ParsePercent(const std::string& text, double& value) {
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(value);
}

// A property the method withholds (NaN) is JSON's null, never a "nan" no reader takes.
std::string Number(double v) {
    if (!std::isfinite(v))
        return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string KnownTokens() {
    std::string s;
    for (const TSpecies& sp : AllSpecies()) {
        if (!s.empty())
            s += ' ';
        s += sp.Token;
    }
    return s;
}

// Everything goes out in one piece and is flushed at once, so that a standard output that takes
// nothing (a full disk, a closed pipe) ends the program with a failure instead of a silent 0.
int Write(std::ostream& out, std::ostream& err, const std::string& text) {
    errno = 0;
    out << text;
    out.flush();
    if (out)
        return 0;
    err << "kestrola-gas: cannot write to standard output";
    if (errno != 0)
        err << ": " << std::strerror(errno);
    err << '\n';
    return 1;
}

} // namespace

int RunGasCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TGasConditions cond;
    std::vector<TGasComponent> comps;
    std::set<int> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--combustion" || a == "--metering") {
            if (i + 1 >= args.size()) {
                err << "kestrola-gas: " << a << " needs a temperature\n" << Usage << '\n';
                return 1;
            }
            const std::string& v = args[++i];
            if (a == "--combustion") {
                const auto t = ParseCombustion(v);
                if (!t) {
                    err << "kestrola-gas: combustion temperature " << v
                        << " is not one of 0, 15, 15.55, 20, 25 (°C)\n";
                    return 1;
                }
                cond.Combustion = *t;
            } else {
                const auto t = ParseMetering(v);
                if (!t) {
                    err << "kestrola-gas: metering temperature " << v
                        << " is not one of 0, 15, 15.55, 20 (°C)\n";
                    return 1;
                }
                cond.Metering = *t;
            }
            continue;
        }
        if (a == "--help" || a == "-h")
            return Write(out, err, std::string(Usage) + "\nspecies: " + KnownTokens() + '\n');
        const auto eq = a.find('=');
        if (eq == std::string::npos || a.starts_with("-")) {
            err << "kestrola-gas: unexpected argument '" << a << "'\n" << Usage << '\n';
            return 1;
        }
        const std::string token = a.substr(0, eq);
        const auto sp = FindSpecies(token);
        if (!sp) {
            err << "kestrola-gas: unknown species '" << token << "'; known: " << KnownTokens()
                << '\n';
            return 1;
        }
        double pct = 0;
        if (!ParsePercent(a.substr(eq + 1), pct)) {
            err << "kestrola-gas: percentage of " << token << " '" << a.substr(eq + 1)
                << "' is not a number\n";
            return 1;
        }
        if (pct < 0) {
            err << "kestrola-gas: percentage of " << token << " is negative (" << a.substr(eq + 1)
                << ")\n";
            return 1;
        }
        if (!seen.insert(*sp).second) {
            err << "kestrola-gas: " << token << " is given twice\n";
            return 1;
        }
        comps.push_back({*sp, pct});
    }
    if (comps.empty()) {
        err << "kestrola-gas: empty composition\n" << Usage << '\n';
        return 1;
    }
    const TGasProperties p = Calculate(comps, cond);
    if (!p.Valid) {
        err << "kestrola-gas: empty composition (every percentage is zero)\n";
        return 1;
    }
    std::ostringstream json;
    json << "{\"total\": " << Number(p.Total) << ", \"M\": " << Number(p.M)
         << ", \"Z\": " << Number(p.Z) << ", \"Hc_G\": " << Number(p.HcG)
         << ", \"Hc_N\": " << Number(p.HcN) << ", \"Hm_G\": " << Number(p.HmG)
         << ", \"Hm_N\": " << Number(p.HmN) << ", \"Hv_G\": " << Number(p.HvG)
         << ", \"Hv_N\": " << Number(p.HvN) << ", \"D\": " << Number(p.D)
         << ", \"G\": " << Number(p.G) << ", \"W_G\": " << Number(p.WG)
         << ", \"W_N\": " << Number(p.WN) << "}\n";
    return Write(out, err, json.str());
}

} // namespace gas
