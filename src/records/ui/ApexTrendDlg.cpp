// Drawing the day's apex trend; see ApexTrendDlg.h.
#include "ApexTrendDlg.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "chart/ui/FastControl.h"
#include "records/Texts.h"
#include "settings/DateTime.h"

// The object name identifies the plot widget, and Base is used as the filled background colour.
TApexTrendPlot::TApexTrendPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pbApexTrend"));
    setMinimumSize(360, 240);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void TApexTrendPlot::SetTrend(TApexTrend trend) {
    // The trend is moved in, and update() schedules a repaint instead of drawing at once.
    trend_ = std::move(trend);
    update();
}

void TApexTrendPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    // The left margin fits a label as wide as "000.0" plus a gap for the tick marks.
    const int left = fm.horizontalAdvance(QStringLiteral("000.0")) + 12;
    const int bottom = fm.height() + 10;
    // The plot area keeps at least 10×10 pixels. Below it, room is left for the hour labels and
    // for the axis caption on the last line.
    const QRect area(left, 8, std::max(10, width() - left - 12),
                     std::max(10, height() - bottom - 8 - fm.height() - 4));
    // When High does not exceed Low, span is 0 or negative, and y puts every value at mid-height.
    const double span = trend_.High - trend_.Low;
    // Hours 0 to 24 span the area's width. For example, hour 12 in an area 600 pixels wide lands
    // at left + 300.
    const auto x = [&](double hour) { return area.left() + hour / 24 * area.width(); };
    const auto y = [&](double s) {
        // Low maps to the bottom edge and High to the top edge.
        return area.bottom() - (span > 0 ? (s - trend_.Low) / span : 0.5) * area.height();
    };

    p.setPen(palette().color(QPalette::Text));
    p.drawRect(area);
    // Ticks are drawn every three hours, nine in all, from 0 to 24.
    for (int h = 0; h <= 24; h += 3) {
        const int px = static_cast<int>(std::lround(x(h)));
        p.drawLine(px, area.bottom(), px, area.bottom() + 4);
        const QString text = QString::number(h);
        p.drawText(px - fm.horizontalAdvance(text) / 2, area.bottom() + 6 + fm.ascent(), text);
    }
    const int ticks = 5;
    // Six value labels run evenly from Low to High. For example, Low 10 and High 20 give 10, 12,
    // 14, 16, 18 and 20.
    for (int k = 0; k <= ticks; ++k) {
        const double s = trend_.Low + span * k / ticks;
        const int py = static_cast<int>(std::lround(y(s)));
        p.drawLine(area.left() - 4, py, area.left(), py);
        const QString text = QLocale().toString(s, 'f', 1);
        p.drawText(area.left() - 6 - fm.horizontalAdvance(text), py + fm.ascent() / 2, text);
    }
    p.drawText(area.left(), height() - 4, RecordsTexts::TrendAxes);

    // Clipping to just inside the frame keeps window lines and dots beyond Low and High off the
    // axis labels and the frame's top and left lines.
    p.setClipRect(area.adjusted(1, 1, 0, 0));
    for (const TApexSeries& s : trend_.Series) {
        const QColor c = ToQColor(s.Color);
        // The window's edges, dashed, in the component's colour.
        QPen edge(c, 1, Qt::DashLine);
        p.setPen(edge);
        for (const double e : {s.WStart, s.WStop})
            p.drawLine(QPointF(area.left(), y(e)), QPointF(area.right(), y(e)));
        p.setPen(QPen(c, 1));
        for (const TApexPoint& a : s.Points) {
            // A dot is filled where the top was found and hollow where it was not.
            p.setBrush(a.Found ? QBrush(c) : QBrush(Qt::NoBrush));
            p.drawEllipse(QPointF(x(a.Hour), y(a.Seconds)), 2.5, 2.5);
        }
    }
}

TApexTrendDlg::TApexTrendDlg(const QString& connection, const QString& fileName, const QDate& day,
                             const THromoData& settings, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ApexTrendDlg"));
    setWindowTitle(RecordsTexts::TrendCaption.arg(QLocale().toString(day, QLocale::ShortFormat)));
    std::vector<TStoredApex> apexes;
    // A failure while constructing the store or while reading is kept in error_, and apexes then
    // stays empty.
    try {
        apexes = TPeakStore(connection, fileName)
                     .Apexes(ToDateTime(day, QTime(0, 0)), ToDateTime(day.addDays(1), QTime(0, 0)));
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
    }
    plot_ = new TApexTrendPlot(this);
    // The trend is still built from the settings when reading failed, so the series and legend
    // appear with no dots.
    plot_->SetTrend(BuildApexTrend(day, apexes, settings));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plot_, 1);
    // The legend: each component's name in its colour.
    QString legend;
    // The legend is read from the plot's own series, so its colours match the curves drawn.
    for (const TApexSeries& s : plot_->Trend().Series)
        legend += QStringLiteral("<span style=\"color:%1\">■ %2</span>&nbsp;&nbsp; ")
                      .arg(ToQColor(s.Color).name(), s.Name.toHtmlEscaped());
    auto* lLegend = new QLabel(legend, this);
    lLegend->setObjectName(QStringLiteral("lTrendLegend"));
    lLegend->setWordWrap(true);
    layout->addWidget(lLegend);
    auto* lState =
        new QLabel(error_.isEmpty() && apexes.empty() ? RecordsTexts::TrendEmpty : error_, this);
    lState->setObjectName(QStringLiteral("lTrendState"));
    lState->setVisible(!lState->text().isEmpty());
    layout->addWidget(lState);
    auto* bbClose = new QPushButton(RecordsTexts::TrendClose, this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(bbClose, 0, Qt::AlignRight);
}
