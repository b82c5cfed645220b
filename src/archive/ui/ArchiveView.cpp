// The archived-cycle viewer; see ArchiveView.h.
#include "ArchiveView.h"

#include <QFileDialog>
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
struct TCurve {
    int16_t array;
    uint32_t colour; // 0x00BBGGRR
};
// The live chart's colours; the window marks in light grey and light blue.
const TCurve Curves[] = {
    {TArchiveView::Integral1, 0x000000}, {TArchiveView::Real1, 0x008000},
    {TArchiveView::Integral2, 0xFF0000}, {TArchiveView::Real2, 0x0000FF},
    {TArchiveView::Marks1, 0xB0B0B0},    {TArchiveView::Marks2, 0xF0C0A0},
};

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

bool save(QWidget* parent, const QString& file, const QByteArray& bytes) {
    QSaveFile f(file);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    QMessageBox::warning(parent, parent->windowTitle(), T::ExportFailed.arg(f.errorString()));
    return false;
}
} // namespace

TArchiveView::TArchiveView(QString connection, QString fileName, const THromoData& current,
                           ITimeWindowEditor* editor, QWidget* parent)
    : QDialog(parent), connection_(std::move(connection)), fileName_(std::move(fileName)),
      settings_(current), editor_(editor) {
    setObjectName(QStringLiteral("ArchiveView"));
    for (const int16_t n : {TimeArray, Integral1, Real1, Integral2, Real2, Marks1, Marks2})
        table_.AddArray(n);
    table_.ArgumentArray = table_.FindArray(TimeArray);

    chart_ = new TRChart(this);
    chart_->setObjectName(QStringLiteral("rcCycle"));
    chart_->SetTable(&table_);
    if (chart_->FieldCount() < 1)
        chart_->SetFieldCount(1);
    TScale* values = chart_->Field(0)->AddScale();
    for (const TCurve& c : Curves)
        values->AddSeries(std::make_unique<TLineSeries>(&table_, c.array, c.colour));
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

bool TArchiveView::Load(const QString& startText, QString& message) {
    std::optional<QByteArray> bytes;
    try {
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
    setWindowTitle(T::ViewerCaption.arg(startText));

    // The delivered result, from the Gass row; only what was stored counts as found.
    stored_ = TRemeasured{};
    stored_.Count = static_cast<int32_t>(signal_.Windows.size());
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT * FROM Gass WHERE FStartTime = ?"));
    q.addBindValue(startText);
    if (q.exec() && q.next()) {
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
    auto records = settings_.TimeWindow;
    if (!editor_->Edit(records, settings_.Count))
        return;
    settings_.TimeWindow = records;
    RemeasureNow();
}

void TArchiveView::fillChart() {
    auto d1 = std::make_unique<TDetector>();
    auto d2 = std::make_unique<TDetector>();
    RebuildDetector(signal_, 1, *d1);
    RebuildDetector(signal_, 2, *d2);
    const int n = std::max({d1->Len, d2->Len, 1});
    for (const int16_t a : {TimeArray, Integral1, Real1, Integral2, Real2, Marks1, Marks2})
        table_.FindArray(a)->Clear();
    table_.SetAllCapacities(n);
    std::array<double, 2> lo{0, 0}, hi{0, 0};
    for (int c = 0; c < 2; ++c) {
        const TDetector& d = c == 0 ? *d1 : *d2;
        for (int i = 0; i < d.Len; ++i) {
            const TSamplePoint& p = d.Points[static_cast<size_t>(i)];
            lo[c] = i == 0 ? std::min(p.Integral, p.Real) : std::min({lo[c], p.Integral, p.Real});
            hi[c] = i == 0 ? std::max(p.Integral, p.Real) : std::max({hi[c], p.Integral, p.Real});
        }
    }
    // The windows measured with now: a step up over each window of the channel.
    std::vector<TWindowSpec> windows;
    for (int i = 0; i < std::clamp(settings_.Count, 0, MaxComponents); ++i)
        windows.push_back(WindowSpecOf(settings_.TimeWindow[static_cast<size_t>(i)]));
    for (int i = 0; i < n; ++i) {
        const double t = i * signal_.Period;
        table_.FindArray(TimeArray)->Add(t / 1000);
        for (int c = 0; c < 2; ++c) {
            const TDetector& d = c == 0 ? *d1 : *d2;
            const bool have = i < d.Len;
            const TSamplePoint& p = d.Points[static_cast<size_t>(std::min(i, MaxSamples - 1))];
            table_.FindArray(c == 0 ? Integral1 : Integral2)->Add(have ? p.Integral : 0);
            table_.FindArray(c == 0 ? Real1 : Real2)->Add(have ? p.Real : 0);
            const bool inside = std::any_of(windows.begin(), windows.end(), [&](const auto& w) {
                return w.Group == c + 1 && t >= w.WStart && t <= w.WStop;
            });
            table_.FindArray(c == 0 ? Marks1 : Marks2)->Add(inside ? hi[c] : lo[c]);
        }
    }
    chart_->SetMin(0);
    chart_->SetMax(std::max(n * signal_.Period / 1000, 1.0));
    table_.RefreshCharts();
}

void TArchiveView::fillTable() {
    const QLocale locale;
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

void TArchiveView::exportSignal(bool cdf) {
    const QString name = QFileDialog::getSaveFileName(this, windowTitle(), QString(),
                                                      cdf ? QStringLiteral("netCDF (*.cdf)")
                                                          : QStringLiteral("CSV (*.csv)"));
    if (name.isEmpty())
        return;
    if (!cdf) {
        save(this, name, SignalCsv(signal_, QLocale()));
        return;
    }
    QStringList names;
    for (int i = 0; i < std::clamp(settings_.Count, 0, MaxComponents); ++i)
        names << settings_.TimeWindow[static_cast<size_t>(i)].Name;
    for (int channel : {1, 2}) {
        QString file = name;
        if (channel == 2)
            file.insert(file.endsWith(QStringLiteral(".cdf")) ? file.size() - 4 : file.size(),
                        QStringLiteral("-II"));
        QString error;
        if (!WriteAndiCdf(file, signal_, channel, {start_, names, remeasured_}, error)) {
            QMessageBox::warning(this, windowTitle(), T::ExportFailed.arg(error));
            return;
        }
    }
}

void TArchiveView::exportResults() {
    const QString name =
        QFileDialog::getSaveFileName(this, windowTitle(), QString(), QStringLiteral("CSV (*.csv)"));
    if (name.isEmpty())
        return;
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
            text.remove(locale.groupSeparator());
            if (text.contains(sep) || text.contains('"'))
                text = '"' + text.replace('"', QStringLiteral("\"\"")) + '"';
            row << text;
        }
        rows << row.join(sep);
    }
    save(this, name,
         QByteArray("\xEF\xBB\xBF") + rows.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

void OpenArchivedCycle(QWidget* parent, const QString& connection, const QString& fileName,
                       const QDate& day, const THromoData& current, ITimeWindowEditor* editor) {
    QStringList starts;
    QSqlQuery q(QSqlDatabase::database(connection, false));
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
    bool ok = false;
    const QString start = QInputDialog::getItem(parent, T::OpenCycle, T::PickCycle, starts,
                                                starts.size() - 1, false, &ok);
    if (!ok)
        return;
    TArchiveView view(connection, fileName, current, editor, parent);
    QString message;
    if (!view.Load(start, message)) {
        QMessageBox::information(parent, T::OpenCycle, message);
        return;
    }
    view.exec();
}
