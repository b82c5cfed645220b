// An INI file held in memory: the whole file is loaded when the object is made and written
// back whole by UpdateFile. Section and key names match without regard to letter case. Every
// line that nobody writes keeps its text and place (duplicate keys, a section header that
// comes again, lines that are not key=value); new keys are appended in the order they are
// first written. The file is read and written in code page 1251.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
public:
    // What to do with a file that exists but cannot be read.
    enum class TUnreadable {
        Throw, // TSettingsError naming the file and the reason
        Empty, // an empty INI; ReadError() says why
    };

    // Loads the file; a missing file is an empty INI.
    explicit TIniFile(QString fileName, TUnreadable unreadable = TUnreadable::Throw);

    const QString& FileName() const { return fileName_; }
    // Why an existing file could not be read; empty when it was read or is missing.
    const QString& ReadError() const { return readError_; }

    // Reads see the first of duplicate keys; a section header that comes again continues
    // the section.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "$", "0x" or "0X"; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Writes replace the value of the first of duplicate keys; a new key goes at the end of the
    // section's first part.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    QStringList ReadSection(const QString& section) const; // key names in file order, once each

    // A written key whose value differs from the file's as it is on the disk now (an empty old
    // value for a key the file lacks), in the order written.
    struct TChange {
        QString Section, Key, Old, New;
    };
    std::vector<TChange> Changes() const;

    // Writes the whole file: to a temporary file in the same directory, flushed to disk,
    // then renamed over the old one, so a crash never leaves half a file. Throws
    // TSettingsError naming the file when it cannot be written.
    void UpdateFile() const;

    // Parses an integer the INI way; false when the text is not one.
    static bool ParseInteger(const QString& text, int& value);
    // The characters of `text` that code page 1251 cannot hold, each once, in their order; a
    // file written with them would hold something else ("?") and read back altered.
    static QString NotInCodePage(const QString& text);

    // Called after the new text is written and synced, before it replaces the old file;
    // lets a test stop the process at the worst moment.
    static void (*BeforeReplaceForTests)();

private:
    struct Entry {
        QString key; // empty for lines that are not key=value (comments, blank lines, "=x")
        QString value;
        QString raw;          // the line as read
        bool written = false; // set by a write: the line becomes key=value
    };
    // One part of a section: its header line and the lines up to the next header.
    struct Section {
        QString name;
        QString header; // the header line as read; empty for a section made by a write
        std::vector<Entry> entries;
    };
    Section* findFirst(const QString& section);
    Section& findOrAdd(const QString& section);
    const Entry* find(const QString& section, const QString& key) const;

    QString fileName_;
    QString readError_;
    std::vector<QString> preamble_; // lines before the first section
    std::vector<Section> sections_;
};
