// The export buffer: collects text lines and hands them to the clipboard in one piece. Its
// window ("Экспорт") exists for the program's window list but is never shown; the export
// goes to the clipboard without asking.
#pragma once

#include <QDialog>
#include <QStringList>

class TTransferProc : public QDialog {
    Q_OBJECT
public:
    explicit TTransferProc(QWidget* parent = nullptr);

    void Add(const QString& line) { lines_.append(line); }
    int Count() const { return static_cast<int>(lines_.size()); }
    // Puts the lines on the clipboard as plain text, each ended by CR LF, and empties the
    // buffer for the next export.
    void CopyToClipboard();

private:
    QStringList lines_;
    QStringList spare_; // kept with the window; the export does not use it
};
