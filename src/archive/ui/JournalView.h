// "Журнал": the program's log for one day, newest first, filtered by kind and by a text, and
// printable. It reads the database file read-only, so it shows what the log has written.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "storage/Journal.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPrinter;
class QPushButton;
class QTableWidget;

class TJournalView : public QDialog {
    Q_OBJECT
public:
    // `file`: the database the log is kept in.
    explicit TJournalView(QString file, QWidget* parent = nullptr);

    // Reads the chosen day again with the filters as they stand.
    void Refresh();
    const std::vector<TJournalEntry>& Shown() const { return shown_; }
    // Prints what is shown, on `printer` (a PDF file when its output is one), in landscape.
    void Print(QPrinter& printer) const;

    // Replaceable, so that the window can be driven without an operator: choosing the printer
    // (false: not printed), and telling of a failure.
    std::function<bool(QPrinter&)> ChoosePrinter;
    std::function<void(const QString&)> ShowError;

    // The kind filter's choices, in the combo box's order.
    static std::vector<TJournalKind> KindsOf(int choice);

private:
    void printClick();

    QString file_;
    QDateEdit* deDay_;
    QComboBox* cbKind_;
    QLineEdit* leSearch_;
    QPushButton* bbPrint_;
    QTableWidget* twJournal_;
    std::vector<TJournalEntry> shown_;
};
