// The archived-cycle viewer; see ArchiveView.h.
#include "ArchiveView.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>

#include "analysis/TimeWindowEditor.h"
#include "archive/Export.h"
#include "archive/Texts.h"
#include "chart/Series.h"
#include "chart/ui/ChartField.h"
#include "chart/ui/RChart.h"
#include "chart/ui/Scale.h"
#include "storage/DbTime.h"
#include "storage/SignalArchive.h"

namespace T = ArchiveTexts;

namespace {
// One drawn curve: the table array it plots, its colour and the channel field it goes into.
struct TCurve {
    int16_t array;
    uint32_t colour; // 0x00BBGGRR
    int channel;     // 1 or 2: the field it is drawn in
};
// The live chart's colours; the window marks in light grey and light blue, drawn first so
// that a curve passing along a mark's line stays on top.
const TCurve Curves[] = {
    {TArchiveView::Marks1, 0xB0B0B0, 1},    {TArchiveView::Marks2, 0xF0C0A0, 2},
    {TArchiveView::Integral1, 0x000000, 1}, {TArchiveView::Real1, 0x008000, 1},
    {TArchiveView::Integral2, 0xFF0000, 2}, {TArchiveView::Real2, 0x0000FF, 2},
};

// Each button gets an object name, so it can be looked up by name.
QPushButton* button(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TArchiveView::TArchiveView(QString connection, QString fileName, const THromoData& current,
                           ITimeWindowEditor* editor, QWidget* parent)
    : QDialog(parent), connection_(std::move(connection)), fileName_(std::move(fileName)),
      settings_(current), editor_(editor) {
    setObjectName(QStringLiteral("ArchiveView"));
    // The dialogs run through these replaceable members, so the export paths can work without a
    // modal dialog when they are swapped out.
    AskSaveFile = [this](const QString& title, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(this, title, suggested, filter);
    };
    ShowError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    ShowInfo = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    // Every plotted array must exist before any series is made. TimeArray is the argument (x)
    // array of all of them.
    for (const int16_t n : {TimeArray, Integral1, Real1, Integral2, Real2, Marks1, Marks2})
        table_.AddArray(n);
    table_.ArgumentArray = table_.FindArray(TimeArray);

    // One field per channel, each with a value scale of its own: the channels' codes lie far
    // apart, and one range for both would flatten one of them to a line.
    chart_ = new TRChart(this);
    chart_->setObjectName(QStringLiteral("rcCycle"));
    chart_->SetTable(&table_);
    chart_->SetFieldCount(2);
    for (int c = 0; c < 2; ++c) {
        // Fields stack from the bottom up: channel I goes on top.
        values_[c] = chart_->Field(1 - c)->AddScale();
        values_[c]->SetCaption(c == 0 ? T::ChannelI : T::ChannelII);
    }
    // Each curve goes on its channel's value scale: channel 1 uses values_[0] and channel 2 uses
    // values_[1].
    for (const TCurve& c : Curves)
        values_[c.channel - 1]->AddSeries(
            std::make_unique<TLineSeries>(&table_, c.array, c.colour));
    chart_->MainScale()->SetCaption(T::TimeAxis);

    sgResults_ = new QTableWidget(this);
    sgResults_->setObjectName(QStringLiteral("sgResults"));
    sgResults_->setColumnCount(6);
    sgResults_->setHorizontalHeaderLabels({T::ColComponent, T::ColStoredHeight, T::ColStoredConc,
                                           T::ColNewHeight, T::ColNewConc, T::ColDifference});
    sgResults_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgResults_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* buttons = new QHBoxLayout;
    QPushButton* bbRemeasure = button("bbRemeasure", T::Remeasure, this);
    QPushButton* bbWindows = button("bbWindows", T::Windows, this);
    QPushButton* bbCsv = button("bbExportCsv", T::ExportCsv, this);
    QPushButton* bbCdf = button("bbExportCdf", T::ExportCdf, this);
    QPushButton* bbResults = button("bbExportResults", T::ExportResults, this);
    // Without an editor the button is disabled, and EditWindows returns early.
    bbWindows->setEnabled(editor_ != nullptr);
    for (QPushButton* b : {bbRemeasure, bbWindows, bbCsv, bbCdf, bbResults})
        buttons->addWidget(b);
    buttons->addStretch(1);
    connect(bbRemeasure, &QPushButton::clicked, this, [this] { RemeasureNow(); });
    connect(bbWindows, &QPushButton::clicked, this, [this] { EditWindows(); });
    connect(bbCsv, &QPushButton::clicked, this, [this] { exportSignal(false); });
    connect(bbCdf, &QPushButton::clicked, this, [this] { exportSignal(true); });
    connect(bbResults, &QPushButton::clicked, this, [this] { exportResults(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chart_, 3);
    layout->addWidget(sgResults_, 2);
    layout->addLayout(buttons);
    resize(900, 650);
}

TArchiveView::~TArchiveView() {
    // The chart goes first: its series read the table.
    delete chart_;
}

// Reads and decodes the signal, loads the stored result, then re-measures. On any failure it
// returns false with `message` set, before signal_ or start_ are touched.
bool TArchiveView::Load(const QString& startText, QString& message) {
    std::optional<QByteArray> bytes;
    try {
        // A fresh read-only archive object is made per call. Its exceptions become the message.
        bytes = TSignalArchive(connection_, fileName_, true).ReadSignal(startText);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
        return false;
    }
    if (!bytes) {
        message = T::NoSignal;
        return false;
    }
    TStoredSignal sig;
    if (!DecodeSignal(*bytes, sig, message))
        return false;
    signal_ = std::move(sig);
    start_ = startText;
    setWindowTitle(T::ViewerCaption.arg(ShownCycleStart(startText)));

    // The delivered result, from the Gass row; only what was stored counts as found.
    stored_ = TRemeasured{};
    // The stored row is read only for as many components as the signal has windows.
    stored_.Count = static_cast<int32_t>(signal_.Windows.size());
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT * FROM Gass WHERE FStartTime = ?"));
    q.addBindValue(startText);
    // No row, or a failed query, leaves nothing found and only the count set.
    if (q.exec() && q.next()) {
        // Gass has FStartTime in column 0, then a height/concentration pair per component.
        // Component i uses columns 1+2i and 2+2i, so component 3 reads columns 7 and 8. A NULL
        // concentration leaves Found at 0, so the table cells stay empty.
        for (int i = 0; i < std::min(stored_.Count, MaxComponents); ++i) {
            const QVariant c = q.value(2 + 2 * i);
            if (c.isNull())
                continue;
            stored_.Found[i] = 1;
            stored_.Heights[i] = q.value(1 + 2 * i).toDouble();
            stored_.Concentrations[i] = c.toDouble();
        }
    }
    fillChart();
    RemeasureNow();
    return true;
}

// Re-measures with the dialog's current settings: windows, calibration, RelaxTime and GasOut, not
// those the cycle was measured with. It then refreshes both the table and the chart.
void TArchiveView::RemeasureNow() {
    std::vector<TWindowSpec> windows;
    std::vector<std::array<TCalibrPart, MaxCalibrParts>> calibr;
    for (int i = 0; i < std::clamp(settings_.Count, 0, MaxComponents); ++i) {
        windows.push_back(WindowSpecOf(settings_.TimeWindow[static_cast<size_t>(i)]));
        calibr.push_back(settings_.Calibr[static_cast<size_t>(i)]);
    }
    remeasured_ = Remeasure(signal_, windows, settings_.RelaxTime, settings_.GasOut,
                            settings_.CalibrCount, calibr);
    fillTable();
    fillChart();
}

void TArchiveView::EditWindows() {
    if (!editor_)
        return;
    // Edits a copy, so a cancelled edit leaves settings_.TimeWindow untouched.
    auto records = settings_.TimeWindow;
    if (!editor_->Edit(records, settings_.Count))
        return;
    settings_.TimeWindow = records;
    RemeasureNow();
}

void TArchiveView::fillChart() {
    auto d1 = std::make_unique<TDetector>();
    auto d2 = std::make_unique<TDetector>();
    // RebuildDetector fills one detector per channel from the stored signal. The chart reads each
    // detector's Points and Len.
    RebuildDetector(signal_, 1, *d1);
    RebuildDetector(signal_, 2, *d2);
    // n is the longer channel's length and at least 1. So the table always has a row and the time
    // range is never empty.
    const int n = std::max({d1->Len, d2->Len, 1});
    for (const int16_t a : {TimeArray, Integral1, Real1, Integral2, Real2, Marks1, Marks2})
        table_.FindArray(a)->Clear();
    table_.SetAllCapacities(n);
    std::array<double, 2> lo{0, 0}, hi{0, 0};
    // lo and hi span both Integral and Real of a channel. A channel with Len 0 keeps 0..0.
    for (int c = 0; c < 2; ++c) {
        const TDetector& d = c == 0 ? *d1 : *d2;
        for (int i = 0; i < d.Len; ++i) {
            const TSamplePoint& p = d.Points[static_cast<size_t>(i)];
            lo[c] = i == 0 ? std::min(p.Integral, p.Real) : std::min({lo[c], p.Integral, p.Real});
            hi[c] = i == 0 ? std::max(p.Integral, p.Real) : std::max({hi[c], p.Integral, p.Real});
        }
    }
    // The windows measured with now: a step up over each window of the channel, its two
    // levels just outside the curves' extremes (inside the margin the range leaves), so a
    // baseline or a peak top at the channel's extreme is never drawn over.
    std::array<double, 2> markLo{}, markHi{};
    for (int c = 0; c < 2; ++c) {
        // The span is at least 1. For a flat channel with lo = hi = 500, the marks sit at 499.975
        // and 500.025, inside the drawn range of 499.95..500.05.
        const double span = std::max(hi[c] - lo[c], 1.0);
        markLo[c] = lo[c] - span * 0.025;
        markHi[c] = hi[c] + span * 0.025;
    }
    std::vector<TWindowSpec> windows;
    for (int i = 0; i < std::clamp(settings_.Count, 0, MaxComponents); ++i)
        windows.push_back(WindowSpecOf(settings_.TimeWindow[static_cast<size_t>(i)]));
    // Row i lies at t = i·Period in ms and is stored in seconds. For example, Period 50 and i =
    // 200 give t = 10000, stored as 10.
    for (int i = 0; i < n; ++i) {
        const double t = i * signal_.Period;
        table_.FindArray(TimeArray)->Add(t / 1000);
        for (int c = 0; c < 2; ++c) {
            const TDetector& d = c == 0 ? *d1 : *d2;
            const bool have = i < d.Len;
            // The index is clamped to MaxSamples - 1. Rows past a shorter channel's Len read no
            // further and plot 0.
            const TSamplePoint& p = d.Points[static_cast<size_t>(std::min(i, MaxSamples - 1))];
            table_.FindArray(c == 0 ? Integral1 : Integral2)->Add(have ? p.Integral : 0);
            table_.FindArray(c == 0 ? Real1 : Real2)->Add(have ? p.Real : 0);
            // Windows are compared in ms, before the division. Only windows of this channel's
            // Group raise its mark.
            const bool inside = std::any_of(windows.begin(), windows.end(), [&](const auto& w) {
                return w.Group == c + 1 && t >= w.WStart && t <= w.WStop;
            });
            table_.FindArray(c == 0 ? Marks1 : Marks2)->Add(inside ? markHi[c] : markLo[c]);
        }
    }
    chart_->SetMin(0);
    chart_->SetMax(std::max(n * signal_.Period / 1000, 1.0));
    for (int c = 0; c < 2; ++c) {
        // A margin above and below, so the peaks' tops and the baseline stay off the frame;
        // a flat channel still gets a range to draw in.
        const double span = std::max(hi[c] - lo[c], 1.0);
        // For lo = 0 and hi = 1000: limits -1000..2000, shown range -50..1050.
        values_[c]->SetLimits(lo[c] - span, hi[c] + span);
        values_[c]->SetRange(lo[c] - span * 0.05, hi[c] + span * 0.05);
    }
    table_.RefreshCharts();
}

void TArchiveView::fillTable() {
    const QLocale locale;
    // As many rows as the larger count. Rows beyond settings_.Count are named by number, so row
    // index 4 shows "5".
    const int rows = std::max(stored_.Count, remeasured_.Count);
    sgResults_->setRowCount(rows);
    const auto put = [this](int r, int c, const QString& text) {
        sgResults_->setItem(r, c, new QTableWidgetItem(text));
    };
    for (int i = 0; i < rows; ++i) {
        put(i, 0,
            i < settings_.Count ? settings_.TimeWindow[static_cast<size_t>(i)].Name
                                : QString::number(i + 1));
        const bool was = stored_.Found[i] == 1, now = remeasured_.Found[i] == 1;
        // Values use the UI's default locale: heights as whole numbers, concentrations to 6
        // significant digits. The difference needs both values.
        put(i, 1, was ? locale.toString(stored_.Heights[i], 'f', 0) : QString());
        put(i, 2, was ? locale.toString(stored_.Concentrations[i], 'g', 6) : QString());
        put(i, 3, now ? locale.toString(remeasured_.Heights[i], 'f', 0) : QString());
        put(i, 4, now ? locale.toString(remeasured_.Concentrations[i], 'g', 6) : QString());
        put(i, 5,
            was && now
                ? locale.toString(remeasured_.Concentrations[i] - stored_.Concentrations[i], 'g', 6)
                : QString());
    }
}

// QSaveFile replaces the target only on commit. A failed export leaves an existing file as it was.
bool TArchiveView::save(const QString& file, const QByteArray& bytes) {
    QSaveFile f(file);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    ShowError(T::ExportFailed.arg(QDir::toNativeSeparators(file), f.errorString()));
    return false;
}

void TArchiveView::exportSignal(bool cdf) {
    const QString ext = cdf ? QStringLiteral("cdf") : QStringLiteral("csv");
    // The suggestion carries "I" for netCDF, whose first file is channel I, and "I-II" for the CSV
    // holding both channels.
    const QString picked =
        AskSaveFile(cdf ? T::SaveSignalCdf : T::SaveSignalCsv,
                    SuggestedName(start_, cdf ? QStringLiteral("I") : QStringLiteral("I-II"), ext),
                    cdf ? T::FilterCdf : T::FilterCsv);
    if (picked.isEmpty())
        return;
    const QString name = WithExtension(picked, ext);
    if (!cdf) {
        if (save(name, SignalCsv(signal_, QLocale())))
            ShowInfo(T::Saved.arg(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath())));
        return;
    }
    QStringList names;
    std::vector<TWindowSpec> windows;
    // The same names and windows that remeasured_ was measured with. settings_ changes only in
    // EditWindows, which re-measures at once.
    for (int i = 0; i < std::clamp(settings_.Count, 0, MaxComponents); ++i) {
        names << settings_.TimeWindow[static_cast<size_t>(i)].Name;
        windows.push_back(WindowSpecOf(settings_.TimeWindow[static_cast<size_t>(i)]));
    }
    QStringList written;
    for (int channel : {1, 2}) {
        QString file = name;
        if (channel == 2) {
            // The suggested "..._I.cdf" becomes "..._II.cdf"; any other name gets "-II".
            const qsizetype dot = file.size() - 4;
            if (file.mid(dot - 2, 2) == QStringLiteral("_I"))
                file.insert(dot, QStringLiteral("I"));
            else
                file.insert(dot, QStringLiteral("-II"));
        }
        QString error;
        if (!WriteAndiCdf(file, signal_, channel, {start_, names, remeasured_, windows}, error)) {
            ShowError(T::ExportFailed.arg(QDir::toNativeSeparators(file), error));
            return;
        }
        written << QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    }
    ShowInfo(T::SavedTwo.arg(written[0], written[1]));
}

// Exports the results table as it is shown, headers included.
void TArchiveView::exportResults() {
    const QString picked =
        AskSaveFile(T::SaveResults, SuggestedName(start_, T::ResultsSuffix, QStringLiteral("csv")),
                    T::FilterCsv);
    if (picked.isEmpty())
        return;
    const QString name = WithExtension(picked, QStringLiteral("csv"));
    const QLocale locale;
    const QChar sep = CsvSeparator(locale);
    QStringList rows;
    QStringList header;
    for (int c = 0; c < sgResults_->columnCount(); ++c)
        header << sgResults_->horizontalHeaderItem(c)->text();
    rows << header.join(sep);
    for (int r = 0; r < sgResults_->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < sgResults_->columnCount(); ++c) {
            QString text = sgResults_->item(r, c) ? sgResults_->item(r, c)->text() : QString();
            // Group separators are removed so the spreadsheet reads the numbers: "12,345" in a
            // locale grouping with "," becomes "12345".
            text.remove(locale.groupSeparator());
            // A field holding the separator or a quote is wrapped in quotes, with inner quotes
            // doubled.
            if (text.contains(sep) || text.contains('"'))
                text = '"' + text.replace('"', QStringLiteral("\"\"")) + '"';
            row << text;
        }
        rows << row.join(sep);
    }
    if (save(name,
             QByteArray("\xEF\xBB\xBF") + rows.join(QStringLiteral("\r\n")).toUtf8() + "\r\n"))
        ShowInfo(T::Saved.arg(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath())));
}

// Tries ISO with milliseconds, then without. Text that is neither comes back unchanged.
QString ShownCycleStart(const QString& startText) {
    QDateTime t = QDateTime::fromString(startText, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(startText, Qt::ISODate);
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : startText;
}

void OpenArchivedCycle(QWidget* parent, const QString& connection, const QString& fileName,
                       const QDate& day, const THromoData& current, ITimeWindowEditor* editor) {
    QStringList starts;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // Half-open day range compared as stored text: from the day's DbDayText up to, but not
    // including, the next day's.
    q.prepare(QStringLiteral("SELECT FStartTime FROM Gass WHERE FStartTime >= ? AND "
                             "FStartTime < ? ORDER BY FStartTime"));
    q.addBindValue(DbDayText(day));
    q.addBindValue(DbDayText(day.addDays(1)));
    if (q.exec())
        while (q.next())
            starts << q.value(0).toString();
    if (starts.isEmpty()) {
        QMessageBox::information(parent, T::OpenCycle, T::NoCycles);
        return;
    }
    QStringList shown;
    for (const QString& s : starts)
        shown << ShownCycleStart(s);
    bool ok = false;
    // Preselects the last, newest start. indexOf maps the shown text back to its start, so two
    // starts that display alike resolve to the first.
    const qsizetype picked = shown.indexOf(QInputDialog::getItem(
        parent, T::OpenCycle, T::PickCycle, shown, shown.size() - 1, false, &ok));
    if (!ok || picked < 0)
        return;
    const QString start = starts[picked];
    // Modal and on the stack: the view and its chart are gone when this function returns.
    TArchiveView view(connection, fileName, current, editor, parent);
    QString message;
    if (!view.Load(start, message)) {
        QMessageBox::information(parent, T::OpenCycle, message);
        return;
    }
    view.exec();
}
