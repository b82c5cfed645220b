// The daily report; see DailyReport.h.
#include "DailyReport.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTimeZone>
#include <algorithm>
#include <map>

#include "run/Texts.h"

namespace {

std::optional<double> Property(const TAverage& a, const QString& key) {
    for (const auto& [k, v] : a.Properties)
        if (k == key)
            return v;
    return std::nullopt;
}

QString Cell(const std::optional<double>& v, const QLocale& locale, int decimals) {
    return v ? locale.toString(*v, 'f', decimals) : QStringLiteral("—");
}

// The columns after the components: the stored key and its title.
struct TColumn {
    const char* Key;
    const QString& Title;
    int Decimals;
};

} // namespace

std::optional<TDailyReport> ReadDailyReport(const QString& connection, const QString& fileName,
                                            const QDate& date, const TAveragesSettings& settings,
                                            const QStringList& names) {
    const TAverages averages(connection, fileName, true);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime start(date, QTime(settings.GasDayStart, 0), zone);
    const auto days = averages.Read(TPeriodKind::Day, start, start.addSecs(1));
    if (days.empty())
        return std::nullopt;
    TDailyReport r;
    r.Day = days.front();
    r.Hours = averages.Read(TPeriodKind::Hour, r.Day.Period.Start, r.Day.Period.End);
    r.Names = names;
    r.MinCoverage = settings.MinCoverage;
    return r;
}

QString DailyReportHtml(const TDailyReport& report, const QLocale& locale) {
    namespace T = RunTexts;
    const std::vector<TColumn> tail{{"total", T::ReportTotal, 3},
                                    {"Hv_G", T::ReportHeat, 3},
                                    {"W_G", T::ReportWobbe, 3},
                                    {"D", T::ReportDensity, 4}};
    // Every cell on one line: a table of the whole day fits one page.
    const QString cell = QStringLiteral("<td align=\"right\" nowrap>%1</td>");
    // The components any period of the day has a value for, in their order.
    std::vector<int> shown;
    for (int i = 0; i < MaxComponents; ++i) {
        bool any = report.Day.Values[static_cast<size_t>(i)].has_value();
        for (const TAverage& h : report.Hours)
            any = any || h.Values[static_cast<size_t>(i)].has_value();
        if (any)
            shown.push_back(i);
    }
    // An hour's label is its wall-clock start; the hour a clock change repeats also shows its
    // offset, so that its two rows differ.
    std::map<QString, int> seen;
    for (const TAverage& h : report.Hours)
        ++seen[h.Period.Start.toString(QStringLiteral("HH:mm"))];
    auto label = [&](const TAverage& h) {
        const QString hm = h.Period.Start.toString(QStringLiteral("HH:mm"));
        return seen[hm] > 1 ? hm + QStringLiteral(" (UTC%1)").arg(h.Period.Start.toString(
                                                                  QStringLiteral("t")).mid(3))
                            : hm;
    };
    auto row = [&](const QString& first, const TAverage& a, bool bold) {
        // The row's title on one line: its spaces do not break.
        QString r = QStringLiteral("<tr%1><td nowrap>%2</td>")
                        .arg(bold ? QStringLiteral(" style=\"font-weight:bold\"") : QString(),
                             first.toHtmlEscaped().replace(QLatin1Char(' '),
                                                           QStringLiteral("&nbsp;")));
        for (const int i : shown)
            r += cell.arg(Cell(a.Values[static_cast<size_t>(i)], locale, 4));
        for (const TColumn& c : tail)
            r += cell.arg(Cell(Property(a, QString::fromLatin1(c.Key)), locale, c.Decimals));
        r += QStringLiteral("<td align=\"right\" nowrap>%1%2</td></tr>")
                 .arg(locale.toString(a.Coverage, 'f', 0),
                      a.Incomplete ? QStringLiteral(" *") : QString());
        return r;
    };
    const QString from = report.Day.Period.Start.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    const QString to = report.Day.Period.End.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    QString html = QStringLiteral("<html><body style=\"font-size:8pt\"><h3>%1</h3><p>%2</p>")
                       .arg(T::ReportTitle.arg(from, to).toHtmlEscaped(),
                            T::ReportMethod.toHtmlEscaped());
    // Columns as wide as their contents: the page is fitted to the table afterwards.
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\"><tr><th>") +
            T::ReportHour.toHtmlEscaped() + QStringLiteral("</th>");
    for (const int i : shown)
        html += QStringLiteral("<th>%1</th>")
                    .arg((i < report.Names.size() && !report.Names[i].isEmpty()
                              ? report.Names[i]
                              : QString::number(i + 1))
                             .toHtmlEscaped());
    for (const TColumn& c : tail)
        html += QStringLiteral("<th>%1</th>").arg(c.Title.toHtmlEscaped());
    html += QStringLiteral("<th>%1</th></tr>").arg(T::ReportCoverage.toHtmlEscaped());
    for (const TAverage& h : report.Hours)
        html += row(label(h), h, false);
    html += row(T::ReportDayAverage, report.Day, true);
    html += QStringLiteral("</table><p>%1<br>%2</p></body></html>")
                .arg(T::ReportIncomplete.arg(locale.toString(report.MinCoverage)).toHtmlEscaped(),
                     T::ReportLegend.toHtmlEscaped());
    return html;
}

bool PrintDailyReport(QPrinter& printer, const TDailyReport& report, const QLocale& locale) {
    printer.setPageOrientation(QPageLayout::Landscape);
    QTextDocument doc;
    doc.setHtml(DailyReportHtml(report, locale));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Laid out wider than the page in points, then scaled down until the whole of it fits
    // the page both ways: a day of hours is always one page.
    const double points = printer.resolution() / 72.0;
    doc.setTextWidth(1.5 * page.width() / points);
    const QSizeF size = doc.size();
    const double scale = std::min(page.width() / size.width(), page.height() / size.height());
    painter.scale(scale, scale);
    doc.drawContents(&painter);
    painter.end();
    return true;
}
