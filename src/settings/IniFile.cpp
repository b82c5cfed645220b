#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "SettingsError.h"

namespace {
constexpr const char* kCodePage = "windows-1251";

QString decode1251(const QByteArray& bytes) {
    QStringDecoder dec(kCodePage);
    if (!dec.isValid())
        throw TSettingsError(QStringLiteral("Нет поддержки кодовой страницы 1251"));
    return dec.decode(bytes);
}

QByteArray encode1251(const QString& text) {
    QStringEncoder enc(kCodePage);
    if (!enc.isValid())
        throw TSettingsError(QStringLiteral("Нет поддержки кодовой страницы 1251"));
    return enc.encode(text);
}
} // namespace

void (*TIniFile::BeforeReplaceForTests)() = nullptr;

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {
    QFile f(fileName_);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw TSettingsError(QStringLiteral("Невозможно прочитать файл %1").arg(fileName_));
    const QString text = decode1251(f.readAll());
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
            const QString name = t.mid(1, t.size() - 2).trimmed();
            // A repeated section header continues the section already read.
            current = const_cast<Section*>(find(name));
            if (!current) {
                sections_.push_back({name, {}});
                current = &sections_.back();
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        const bool isKey = eq > 0 && !t.startsWith(QLatin1Char(';'));
        Entry e;
        if (isKey) {
            e.key = line.left(eq).trimmed();
            e.value = line.mid(eq + 1).trimmed();
        } else {
            e.raw = line;
        }
        if (!current) {
            preamble_.push_back(line);
            continue;
        }
        if (isKey && find(*current, e.key))
            continue; // the first of duplicate keys is the one read, as the classic INI does
        current->entries.push_back(std::move(e));
    }
}

const TIniFile::Section* TIniFile::find(const QString& section) const {
    for (const auto& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

TIniFile::Section& TIniFile::findOrAdd(const QString& section) {
    if (auto* s = find(section))
        return *const_cast<Section*>(s);
    sections_.push_back({section, {}});
    return sections_.back();
}

const TIniFile::Entry* TIniFile::find(const Section& s, const QString& key) const {
    for (const auto& e : s.entries)
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const Section* s = find(section);
    if (!s)
        return def;
    const Entry* e = find(*s, key);
    return e ? e->value : def;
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
    Section& s = findOrAdd(section);
    if (auto* e = find(s, key)) {
        const_cast<Entry*>(e)->value = value;
        return;
    }
    // New keys go after the last key of the section, before any trailing blank lines.
    auto pos = s.entries.end();
    while (pos != s.entries.begin() && (pos - 1)->key.isEmpty() &&
           (pos - 1)->raw.trimmed().isEmpty())
        --pos;
    s.entries.insert(pos, Entry{key, value, {}});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList keys;
    if (const Section* s = find(section))
        for (const auto& e : s->entries)
            if (!e.key.isEmpty())
                keys << e.key;
    return keys;
}

void TIniFile::UpdateFile() const {
    QString text;
    for (const auto& l : preamble_)
        text += l + QLatin1String("\r\n");
    for (const auto& s : sections_) {
        text += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const auto& e : s.entries)
            text += (e.key.isEmpty() ? e.raw : e.key + QLatin1Char('=') + e.value) +
                    QLatin1String("\r\n");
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
        throw TSettingsError(QStringLiteral("Невозможно записать файл %1").arg(fileName_));
}
