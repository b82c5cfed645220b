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
    rcForPrint_->SetBevels(bvNone, bvNone);
    rcForPrint_->resize(pageWidth / 5, pageHeight / 5);
    rcForPrint_->SetColor(clWhite);
    rcForPrint_->SetGridColor(clGray);
    rcForPrint_->RepaintFields();
    rcForPrint_->BeginUpdate();
    painter.scale(5, 5);
    rcForPrint_->render(&painter, QPoint(0, 0));

    painter.resetTransform();
    painter.scale(2.5, 2.5);
    // The memo's lines as text, at the memo's on-screen size: a widget rendered onto a printer
    // becomes a picture, and the results should stay readable (and searchable) on paper.
    const QRect memo(QPoint(pageWidth / 5 * 2 - mOutResults_->width(), 0), mOutResults_->size());
    painter.fillRect(memo, Qt::white);
    painter.setClipRect(memo);
    QFont font = mOutResults_->font();
    font.setPixelSize(QFontInfo(mOutResults_->font()).pixelSize());
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font, &printer);
    const int margin = static_cast<int>(mOutResults_->document()->documentMargin());
    int y = memo.top() + margin;
    const QStringList lines = mOutResults_->toPlainText().split(QLatin1Char('\n'));
    // Long lines wrap at the memo's width, as they do on screen.
    const int width = memo.width() - 2 * margin;
    for (const QString& line : lines) {
        const QRect room(memo.left() + margin, y, width, memo.bottom() - y);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        const QRect used = metrics.boundingRect(room, flags, line);
        painter.drawText(room, flags, line);
        y += std::max(used.height(), metrics.lineSpacing());
        if (y > memo.bottom())
            break;
    }
}
