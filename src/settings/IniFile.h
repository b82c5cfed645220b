// An INI file held in memory: the whole file is loaded when the object is made and written
// back whole by UpdateFile. Section and key names match without regard to letter case;
// sections and keys that nobody writes keep their text and place, new ones are appended in
// the order they are first written. The file is read and written in code page 1251.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
public:
    // Loads the file; a missing file is an empty INI. Throws TSettingsError when the file
    // exists but cannot be read.
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "$", "0x" or "0X"; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    QStringList ReadSection(const QString& section) const; // key names in file order

    // Writes the whole file: to a temporary file in the same directory, flushed to disk,
    // then renamed over the old one, so a crash never leaves half a file. Throws
    // TSettingsError naming the file when it cannot be written.
    void UpdateFile() const;

    // Parses an integer the INI way; false when the text is not one.
    static bool ParseInteger(const QString& text, int& value);

    // Called after the new text is written and synced, before it replaces the old file;
    // lets a test stop the process at the worst moment.
    static void (*BeforeReplaceForTests)();

private:
    struct Entry {
        QString key; // empty for lines that are not key=value (comments, blank lines)
        QString value;
        QString raw; // the original line for non key=value lines
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    const Section* find(const QString& section) const;
    Section& findOrAdd(const QString& section);
    const Entry* find(const Section& s, const QString& key) const;

    QString fileName_;
    std::vector<QString> preamble_; // lines before the first section
    std::vector<Section> sections_;
};
