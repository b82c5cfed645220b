// The time-window editor "Настройка временных окон.": each component's retention window in
// seconds and its channel kind, edited on a copy of the caller's 16 window records and handed
// back only on OK.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <optional>

#include "analysis/TimeWindowEditor.h"
#include "settings/HromoData.h"
#include "storage/GridCells.h"

class TStringGrid;

// Reads rows 1..count of a window grid ("Начало", "Конец" in seconds, "Канал") into the
// records, row by row. At the first cell that is not a number (or whose milliseconds do not
// fit 32 bits) it stops and returns that cell's trimmed text; rows before it are already
// taken. Names, colours and the fields the grid does not show are left alone.
std::optional<QString> ReadTimeWindRows(const TGridCells& grid, int count,
                                        std::array<TTimeWindowRec, MaxComponents>& records);
// Writes the header row and rows 1..count from the records.
void WriteTimeWindRows(TGridCells& grid, int count,
                       const std::array<TTimeWindowRec, MaxComponents>& records);

class TTimeWinds : public QDialog, public ITimeWindowEditor {
    Q_OBJECT
public:
    explicit TTimeWinds(QWidget* parent = nullptr);

    // Shows the first `count` components of `records` modally; on OK the edited array replaces
    // `records` and true is returned, otherwise `records` stays as it was.
    bool Edit(std::array<TTimeWindowRec, MaxComponents>& records, int count) override;

    // Replaceable message box, so the dialog can be driven without an operator.
    std::function<void(const QString&)> ShowError;

    void accept() override;

private:
    TStringGrid* grid_;
    std::array<TTimeWindowRec, MaxComponents> records_{};
    int count_ = 0;
};
