// Command builders and line decoders of the instrument protocol.
#include "Protocol.h"

#include <cmath>

#include "link/Texts.h"

// Bits are tested from the highest mode down, so 0x000C gives the test run, and a word with
// neither 0x0004 nor 0x0008 gives single whether or not 0x0002 is set.
TCycleMode CycleModeOf(uint16_t runMode) {
    if (runMode & 0x0008)
        return TCycleMode::TestRun;
    if (runMode & 0x0004)
        return TCycleMode::Cyclic;
    return TCycleMode::Single;
}

QString HexText(int64_t v, int digits) {
    // A negative v keeps only its low 32 bits, so -1 gives FFFFFFFF. A positive v is never cut:
    // 255 with four digits gives 00FF, and 0x12345 gives 12345.
    const uint64_t bits =
        v < 0 ? static_cast<uint32_t>(static_cast<int32_t>(v)) : static_cast<uint64_t>(v);
    return QString::number(bits, 16).toUpper().rightJustified(v < 0 ? 8 : digits, QLatin1Char('0'));
}

QString TriggerCommand(int n, const THromoData& d) {
    // Integer division truncates: a GasLoad of 12500 gives 12, sent as 000C.
    const QString g = HexText(d.GasLoad / 1000, 4);
    switch (n) {
    case 0:
        return QStringLiteral("Trg00000") + g + QStringLiteral("0020");
    case 1:
        return QStringLiteral("Trg1000000000000");
    case 2:
        return QStringLiteral("Trg20000") + g + QStringLiteral("1010");
    default:
        return QStringLiteral("Trg30000") + g + QStringLiteral("2000");
    }
}

QString CycleCommand(TCycleMode mode, int32_t gasOutMs) {
    // The mode digit is the enum's value: Cyclic with 30000 ms gives Cycle1001E.
    return QStringLiteral("Cycle") + QString::number(static_cast<int>(mode)) +
           HexText(gasOutMs / 1000, 4);
}

QString ConverterCommand(int channel, const THromoData& d) {
    // Any channel other than 2 is sent as 1 with Force[1]; channel 1, Filter 0x1234 and a gain of
    // 3 give Sadc1002343.
    const int gain = d.Force[channel == 2 ? 2 : 1];
    return QStringLiteral("Sadc") + QString::number(channel == 2 ? 2 : 1) + QLatin1Char('0') +
           HexText(d.Filter & 0x0FFF, 4) + HexText(gain, 1);
}

TLineKind LineKindOf(QStringView line) {
    if (line == u"BEGIN")
        return TLineKind::Begin;
    if (line == u"END")
        return TLineKind::End;
    if (line.startsWith(u"ADC"))
        return TLineKind::Sample;
    if (line.startsWith(u"POWERON"))
        return TLineKind::PowerOn;
    if (line.startsWith(u"TERM"))
        return TLineKind::Thermostat;
    return TLineKind::Other;
}

namespace {

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Reads count hex digits at pos (0-based); false when the line is too short or a character
// is not a hex digit.
bool ReadHex(QStringView line, qsizetype pos, qsizetype count, int64_t& value) {
    if (line.size() < pos + count)
        return false;
    int64_t v = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const int d = HexDigit(line[i]);
        if (d < 0)
            return false;
        v = v * 16 + d;
    }
    value = v;
    return true;
}

double RoundHalfAway(double v, double scale) {
    return std::round(v * scale) / scale;
}

} // namespace

TSampleLine DecodeSample(QStringView line) {
    TSampleLine r;
    // Only 15 or 17 characters pass. The channel digit follows ADC at index 3, and the six hex
    // digits at 9..14 are offset binary: 800000 gives 0, 000000 gives -8388608.
    if (line.size() != 15 && line.size() != 17)
        return r;
    // Channel 2 is set before the digits are read, so a line that fails later still counts against
    // it.
    if (line[3] == u'2')
        r.Channel = 2;
    else if (line[3] != u'1')
        return r;
    int64_t code = 0;
    if (!ReadHex(line, 9, 6, code))
        return r;
    r.Value = static_cast<int32_t>(code - 8388608);
    r.Ok = true;
    return r;
}

QString FormatFixed(double value, int precision, int digits, const QLocale& locale) {
    if (!std::isfinite(value))
        return locale.toString(value);
    if (value != 0) {
        // The decimal exponent: 1234.5 gives 3 and, with precision 4, stays fixed, while 12345
        // (exponent 4) goes to scientific notation.
        const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        if (magnitude + 1 > precision)
            return locale.toString(value, 'e', precision - 1);
        // Far below the smallest normal double the scale overflows to infinity (and would make
        // the value not-a-number); such a value holds fewer digits than asked for anyway, and
        // only the rounding to decimals below is left to do.
        const double scale = std::pow(10.0, precision - 1 - magnitude);
        if (std::isfinite(scale))
            value = RoundHalfAway(value, scale);
    }
    // The second rounding is to the shown decimals. 37.5 with two decimals prints 37.50, and 0.125
    // rounds half away to 0.13.
    value = RoundHalfAway(value, std::pow(10.0, digits));
    return locale.toString(value, 'f', digits);
}

TThermostat DecodeThermostat(QStringView line, const QLocale& locale) {
    TThermostat r;
    int64_t t = 0, h = 0, st = 0;
    if (!ReadHex(line, 4, 4, t))
        return r;
    r.HasTemperature = true;
    // The four hex digits count 1/256 degree: 2580 is 9600, which is 37.5.
    r.Temperature = t / 256.0;
    r.TemperatureText = FormatFixed(r.Temperature, 4, 2, locale);
    if (!ReadHex(line, 12, 2, h) || !ReadHex(line, 14, 2, st))
        return r;
    r.HasHeater = true;
    // The heater byte is scaled by 100/256, so 80 hex gives 50. Status bit 0 alone decides On,
    // giving 50% On.
    r.HeaterPower = h * 0.390625;
    r.HeaterOn = (st & 1) != 0;
    r.HeaterText = FormatFixed(r.HeaterPower, 4, 0, locale) + LinkTexts::Percent +
                   (r.HeaterOn ? LinkTexts::HeaterOn : LinkTexts::HeaterOff);
    return r;
}
