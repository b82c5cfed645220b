// Printing from the measurement window: the program's printer, its setup, and one page with the
// live chromatogram and the results.
#include "View.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScopeGuard>
#include <QTextDocument>
#include <algorithm>
#include <climits>
#include <vector>

#include "chart/ui/RChart.h"
#include "run/Texts.h"

QPrinter& TView::Printer() {
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Enough for a sharp page; the chart is drawn a fifth of the page's size and enlarged.
        printer_->setResolution(300);
    }
    return *printer_;
}

void TView::bbPrinterSetupClick() {
    if (PrinterSetupFn)
        PrinterSetupFn(Printer());
}

void TView::bbPrintClick() {
    QPrinter& printer = Printer();
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString name = toFile ? printer.outputFileName() : printer.printerName();
    if (name.isEmpty() || (!toFile && !printer.isValid())) {
        ShowError(RunTexts::NoPrinter);
        return;
    }
    if (AskPrint && !AskPrint(RunTexts::PrintQuestion + name + RunTexts::PrintQuestionEnd))
        return;
    rcForPrint_->Assign(*Video_);
    printPage(printer);
}

namespace {
// The run's kind as the printed page names it.
QString modeText(TRunMode mode) {
    if (mode & rmCalibration)
        return RunTexts::PrintModeCalibration;
    if (mode & rmTestRun)
        return RunTexts::PrintModeTest;
    if (mode & rmCyclic)
        return RunTexts::PrintModeCyclic;
    if (mode & rmSingle)
        return RunTexts::PrintModeSingle;
    return RunTexts::PrintModeView;
}

QString stamp(const QDateTime& t) {
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// One results line laid out at the memo's width: its text and the height it takes.
struct TMemoLine {
    QString Text;
    int Height = 0;
};
} // namespace

void TView::printPage(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowError(RunTexts::PrintFailed.arg(printer.outputFormat() == QPrinter::PdfFormat
                                                ? printer.outputFileName()
                                                : printer.printerName()));
        return;
    }
    // The job ends and the print copy takes refreshes again however the drawing ends.
    const auto finish = qScopeGuard([&] {
        if (rcForPrint_->Updating())
            rcForPrint_->EndUpdate();
        painter.end();
    });
    const int pageWidth = printer.width(), pageHeight = printer.height();

    // A line at the page's foot says what the page shows; the chart ends above it, so it
    // covers nothing.
    const QDateTime started = FromDateTime(run_->CycleSettings.StartTime);
    const QString caption = RunTexts::PrintCaption.arg(
        stamp(QDateTime::currentDateTime()), modeText(run_->RunMode),
        run_->CycleSettings.StartTime != 0 && started.isValid() ? stamp(started)
                                                                : RunTexts::PrintNoCycle);
    QFont captionFont = mOutResults_->font();
    captionFont.setPointSizeF(9);
    const QFontMetrics captionMetrics(captionFont, &printer);
    const int captionHeight = captionMetrics.lineSpacing() * 3 / 2;
    const int chartHeight = pageHeight - captionHeight;

    rcForPrint_->SetBevels(bvNone, bvNone);
    rcForPrint_->resize(pageWidth / 5, chartHeight / 5);
    rcForPrint_->SetColor(clWhite);
    rcForPrint_->SetGridColor(clGray);
    rcForPrint_->RepaintFields();
    rcForPrint_->BeginUpdate();
    painter.scale(5, 5);
    rcForPrint_->render(&painter, QPoint(0, 0));

    painter.resetTransform();
    painter.setFont(captionFont);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, chartHeight, pageWidth, captionHeight),
                     Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                     captionMetrics.elidedText(caption, Qt::ElideRight, pageWidth));

    // The memo's lines as text, at the memo's on-screen width and 2.5 times its size: a widget
    // rendered onto a printer becomes a picture, and the results should stay readable (and
    // searchable) on paper. Every line is printed: the memo runs down the page as far as its
    // lines need, and when even the page's height is too short they are printed smaller.
    QFont font = mOutResults_->font();
    font.setPixelSize(QFontInfo(mOutResults_->font()).pixelSize());
    const QFontMetrics metrics(font, &printer);
    const int margin = static_cast<int>(mOutResults_->document()->documentMargin());
    // Each line whole on one line, as on screen: the memo is as wide as its longest line, and
    // the page's width, not the panel's, is the limit (the scale below keeps it on the page).
    const QStringList texts = mOutResults_->toPlainText().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : texts)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int memoWidth = std::max({mOutResults_->width(), 4 * metrics.averageCharWidth(),
                                    widest + 2 * margin + metrics.averageCharWidth()});
    const int width = memoWidth - 2 * margin;
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    std::vector<TMemoLine> lines;
    int textHeight = 0;
    for (const QString& line : texts) {
        const QRect used = metrics.boundingRect(QRect(0, 0, width, INT_MAX / 4), flags, line);
        lines.push_back({line, std::max(used.height(), metrics.lineSpacing())});
        textHeight += lines.back().Height;
    }
    const int memoHeight = std::max(mOutResults_->height(), textHeight + 2 * margin);
    const double scale = std::min({2.5, static_cast<double>(chartHeight) / memoHeight,
                                   static_cast<double>(pageWidth) / memoWidth});
    painter.scale(scale, scale);
    const QRect memo(QPoint(static_cast<int>(pageWidth / scale) - memoWidth, 0),
                     QSize(memoWidth, std::min(memoHeight, static_cast<int>(chartHeight / scale))));
    painter.fillRect(memo, Qt::white);
    painter.setClipRect(memo);
    painter.setFont(font);
    int y = memo.top() + margin;
    for (const TMemoLine& line : lines) {
        painter.drawText(QRect(memo.left() + margin, y, width, line.Height), flags, line.Text);
        y += line.Height;
    }
}
