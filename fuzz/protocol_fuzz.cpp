// The instrument's line decoders on arbitrary lines: the classifier, the sample decoder and the
// thermostat decoder, each checked against what its line says, and the fixed-notation
// formatter behind the thermostat display and the result lines.
#include <QLocale>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzCheck.h"
#include "link/Protocol.h"
#include "link/Texts.h"

namespace {

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The value of count hex digits at pos, or -1 when the line is too short or one is not hex.
int64_t hexField(const QString& line, qsizetype pos, qsizetype count) {
    if (line.size() < pos + count)
        return -1;
    int64_t v = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const int d = hexValue(line[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

void checkKind(const QString& line) {
    const TLineKind kind = LineKindOf(line);
    TLineKind expected = TLineKind::Other;
    if (line == QLatin1String("BEGIN"))
        expected = TLineKind::Begin;
    else if (line == QLatin1String("END"))
        expected = TLineKind::End;
    else if (line.startsWith(QLatin1String("ADC")))
        expected = TLineKind::Sample;
    else if (line.startsWith(QLatin1String("POWERON")))
        expected = TLineKind::PowerOn;
    else if (line.startsWith(QLatin1String("TERM")))
        expected = TLineKind::Thermostat;
    FUZZ_CHECK(kind == expected);
}

void checkSample(const QString& line) {
    const TSampleLine s = DecodeSample(line);
    FUZZ_CHECK(s.Channel == 1 || s.Channel == 2);
    if (!s.Ok) {
        FUZZ_CHECK(s.Value == 0);
        // A line that does decode is 15 or 17 characters with a channel digit and six hex
        // digits; anything refused must miss one of these.
        const bool shape = line.size() == 15 || line.size() == 17;
        const bool channel = shape && (line[3] == u'1' || line[3] == u'2');
        FUZZ_CHECK(!shape || !channel || hexField(line, 9, 6) < 0);
        return;
    }
    FUZZ_CHECK(line.size() == 15 || line.size() == 17);
    FUZZ_CHECK(line[3] == (s.Channel == 2 ? u'2' : u'1'));
    FUZZ_CHECK(s.Value >= -8388608 && s.Value <= 8388607);
    // The value is the six hex digits less the converter's offset, and encodes back to them.
    FUZZ_CHECK(hexField(line, 9, 6) == int64_t(s.Value) + 8388608);
    const QString again =
        QStringLiteral("%1").arg(int64_t(s.Value) + 8388608, 6, 16, QLatin1Char('0'));
    FUZZ_CHECK(again.compare(line.mid(9, 6), Qt::CaseInsensitive) == 0);
    const TSampleLine twice = DecodeSample(line);
    FUZZ_CHECK(twice.Ok && twice.Value == s.Value && twice.Channel == s.Channel);
}

// The number a fixed-notation text shows, read in the locale it was written in.
double shown(const QString& text, const QLocale& locale) {
    bool ok = false;
    QLocale l = locale;
    l.setNumberOptions(QLocale::DefaultNumberOptions);
    const double v = l.toDouble(text, &ok);
    FUZZ_CHECK(ok);
    return v;
}

void checkThermostat(const QString& line, const QLocale& locale) {
    const TThermostat t = DecodeThermostat(line, locale);
    const int64_t temperature = hexField(line, 4, 4);
    FUZZ_CHECK(t.HasTemperature == (temperature >= 0));
    if (!t.HasTemperature) {
        FUZZ_CHECK(!t.HasHeater && t.TemperatureText.isEmpty() && t.HeaterText.isEmpty());
        return;
    }
    FUZZ_CHECK(t.Temperature == temperature / 256.0);
    // Four significant digits, two decimals: never more than half a hundredth plus the
    // rounding to four digits away from the value.
    const double back = shown(t.TemperatureText, locale);
    const double step = t.Temperature >= 100 ? 0.1 : 0.01;
    FUZZ_CHECK(std::fabs(back - t.Temperature) <= step / 2 + 0.005 + 1e-9);
    const int64_t heater = hexField(line, 12, 2);
    const int64_t state = hexField(line, 14, 2);
    FUZZ_CHECK(t.HasHeater == (heater >= 0 && state >= 0));
    if (!t.HasHeater) {
        FUZZ_CHECK(t.HeaterText.isEmpty());
        return;
    }
    FUZZ_CHECK(t.HeaterPower == heater * 0.390625);
    FUZZ_CHECK(t.HeaterOn == ((state & 1) != 0));
    const QString tail =
        LinkTexts::Percent + (t.HeaterOn ? LinkTexts::HeaterOn : LinkTexts::HeaterOff);
    FUZZ_CHECK(t.HeaterText.endsWith(tail));
    const double percent = shown(t.HeaterText.chopped(tail.size()), locale);
    FUZZ_CHECK(std::fabs(percent - t.HeaterPower) <= 1.0);
}

// FormatFixed on a value taken from the input, with the precisions the program uses.
void checkFormat(const uint8_t* data, size_t size) {
    if (size < 10)
        return;
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    const int precision = 1 + data[8] % 17;
    const int digits = data[9] % 9;
    const QLocale c = QLocale::c();
    const QString text = FormatFixed(value, precision, digits, c);
    if (!std::isfinite(value))
        return;
    bool ok = false;
    const double back = c.toDouble(text, &ok);
    if (!ok) {
        // Rounding the largest doubles to fewer digits shows a number just beyond them.
        FUZZ_CHECK(text.contains(QLatin1Char('e')) && std::fabs(value) > 1e307);
        return;
    }
    FUZZ_CHECK(std::isfinite(back));
    // Rounded to `precision` significant digits and then to `digits` decimals (or written in
    // exponent form): the text is never further off than the sum of both steps.
    const double magnitude = value == 0 ? 0 : std::floor(std::log10(std::fabs(value)));
    const double sigStep = std::pow(10.0, magnitude + 1 - precision);
    const double decStep = text.contains(QLatin1Char('e')) ? 0 : std::pow(10.0, -digits);
    const double slack = std::fabs(value) * 1e-12 + 1e-300;
    FUZZ_CHECK(std::fabs(back - value) <= sigStep / 2 + decStep / 2 + slack);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The link hands its lines over as Latin-1, one byte a character.
    const QString line =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkKind(line);
    checkSample(line);
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    checkThermostat(line, QLocale::c());
    checkThermostat(line, russian);
    checkFormat(data, size);
    return 0;
}
