#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "settings/SettingsError.h"
#include "settings/Texts.h"

namespace {
constexpr const char* kCodePage = "windows-1251";

QString decode1251(const QByteArray& bytes) {
    QStringDecoder dec(kCodePage);
    if (!dec.isValid())
        throw TSettingsError(SettingsTexts::NoCodePage);
    return dec.decode(bytes);
}

QByteArray encode1251(const QString& text) {
    QStringEncoder enc(kCodePage);
    if (!enc.isValid())
        throw TSettingsError(SettingsTexts::NoCodePage);
    return enc.encode(text);
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

void (*TIniFile::BeforeReplaceForTests)() = nullptr;

TIniFile::TIniFile(QString fileName, TUnreadable unreadable) : fileName_(std::move(fileName)) {
    QFile f(fileName_);
    if (!f.exists())
        return;
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        // Half a file read is no file: nothing of it is used.
        readError_ = f.errorString();
        if (unreadable == TUnreadable::Throw)
            throw TSettingsError(SettingsTexts::ReadFailed.arg(fileName_, readError_));
        return;
    }
    const QString text = decode1251(bytes);
    Section* current = nullptr;
    const auto lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the newline that ends the last line
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            sections_.push_back({t.mid(1, t.size() - 2).trimmed(), line, {}});
            current = &sections_.back();
            continue;
        }
        if (!current) {
            preamble_.push_back(line);
            continue;
        }
        Entry e;
        e.raw = line;
        const int eq = static_cast<int>(line.indexOf(QLatin1Char('=')));
        if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
            e.key = line.left(eq).trimmed();
            e.value = line.mid(eq + 1).trimmed();
        }
        current->entries.push_back(std::move(e));
    }
}

TIniFile::Section* TIniFile::findFirst(const QString& section) {
    for (auto& s : sections_)
        if (sameName(s.name, section))
            return &s;
    return nullptr;
}

TIniFile::Section& TIniFile::findOrAdd(const QString& section) {
    if (Section* s = findFirst(section))
        return *s;
    sections_.push_back({section, {}, {}});
    return sections_.back();
}

const TIniFile::Entry* TIniFile::find(const QString& section, const QString& key) const {
    for (const auto& s : sections_)
        if (sameName(s.name, section))
            for (const auto& e : s.entries)
                if (!e.key.isEmpty() && sameName(e.key, key))
                    return &e;
    return nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const Entry* e = find(section, key);
    return e ? e->value : def;
}

QString TIniFile::NotInCodePage(const QString& text) {
    QString missing;
    for (qsizetype i = 0; i < text.size();) {
        // One character, with both halves of a surrogate pair.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        i += n;
        if (decode1251(encode1251(one)) != one && !missing.contains(one))
            missing += one;
    }
    return missing;
}

bool TIniFile::ParseInteger(const QString& text, int& value) {
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(QLatin1Char('$'))) {
        v = t.mid(1).toLongLong(&ok, 16);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        v = t.mid(2).toLongLong(&ok, 16);
    } else {
        v = t.toLongLong(&ok, 10);
    }
    if (!ok)
        return false;
    // Hexadecimal texts are 32-bit patterns ($FFFFFFFF is -1); decimal ones must fit.
    const bool hex =
        t.startsWith(QLatin1Char('$')) || t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (hex) {
        if (v < 0 || v > 0xFFFFFFFFLL)
            return false;
        value = static_cast<int>(static_cast<uint32_t>(v));
        return true;
    }
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    int v = 0;
    return ParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (auto* e = const_cast<Entry*>(find(section, key))) {
        e->value = value;
        e->written = true;
        return;
    }
    Section& s = findOrAdd(section);
    // New keys go after the last key of the section, before any trailing blank lines.
    auto pos = s.entries.end();
    while (pos != s.entries.begin() && (pos - 1)->key.isEmpty() &&
           (pos - 1)->raw.trimmed().isEmpty())
        --pos;
    s.entries.insert(pos, Entry{key, value, {}, true});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList keys;
    for (const auto& s : sections_)
        if (sameName(s.name, section))
            for (const auto& e : s.entries)
                if (!e.key.isEmpty() && !keys.contains(e.key, Qt::CaseInsensitive))
                    keys << e.key;
    return keys;
}

std::vector<TIniFile::TChange> TIniFile::Changes() const {
    const TIniFile disk(fileName_, TUnreadable::Empty);
    std::vector<TChange> r;
    for (const auto& s : sections_)
        for (const auto& e : s.entries) {
            if (!e.written || e.key.isEmpty())
                continue;
            const QString old = disk.ReadString(s.name, e.key, QString());
            if (old != e.value)
                r.push_back({s.name, e.key, old, e.value});
        }
    return r;
}

void TIniFile::UpdateFile() const {
    QString text;
    for (const auto& l : preamble_)
        text += l + QLatin1String("\r\n");
    for (const auto& s : sections_) {
        text += (s.header.isEmpty() ? QLatin1Char('[') + s.name + QLatin1Char(']') : s.header) +
                QLatin1String("\r\n");
        for (const auto& e : s.entries)
            text +=
                (e.written ? e.key + QLatin1Char('=') + e.value : e.raw) + QLatin1String("\r\n");
    }
    const QByteArray bytes = encode1251(text);
    // QSaveFile writes a temporary file beside the target, syncs it and renames it over
    // the target only when everything was written.
    QSaveFile f(fileName_);
    const bool written =
        f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
    if (written && BeforeReplaceForTests)
        BeforeReplaceForTests();
    if (!written || !f.commit())
        throw TSettingsError(SettingsTexts::WriteFailed.arg(fileName_));
}
