// Copying the live curves to the clipboard: one line per sample with both channels' integral
// values, tab-separated, in the general number format.
#include "View.h"

#include <QLocale>
#include <cmath>

#include "run/ui/TransferProc.h"

namespace {
// A number as text in the general format: up to 15 significant digits, fixed notation from
// 0.00001 up to 15 digits before the point, otherwise mantissa and exponent ("1,5E-7"), with
// the locale's decimal separator.
QString GeneralFloat(double v) {
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (v == 0)
        return QStringLiteral("0");
    const QString point = QLocale().decimalPoint();
    const auto trim = [](QString t) {
        if (t.contains(QLatin1Char('.'))) {
            while (t.endsWith(QLatin1Char('0')))
                t.chop(1);
            if (t.endsWith(QLatin1Char('.')))
                t.chop(1);
        }
        return t;
    };
    // The exponent after rounding to 15 digits decides the notation.
    const QString sci = QString::number(v, 'e', 14);
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    const int exponent = sci.mid(e + 1).toInt();
    QString text;
    if (exponent >= -5 && exponent < 15)
        text = trim(QString::number(v, 'f', 14 - exponent));
    else
        text = trim(sci.left(e)) + QLatin1Char('E') + QString::number(exponent);
    return text.replace(QLatin1Char('.'), point);
}
} // namespace

void TView::bbCopyClick() {
    if (!services_.Transfer && !ownTransfer_)
        ownTransfer_ = std::make_unique<TTransferProc>();
    TTransferProc& buffer = services_.Transfer ? *services_.Transfer : *ownTransfer_;
    const TPointArray* first = run_->Data().FindArray(TRunControl::Integral1);
    const TPointArray* second = run_->Data().FindArray(TRunControl::Integral2);
    const int n = first ? first->Count() : 0;
    const int m = second ? second->Count() : 0;
    for (int i = 0; i < n; ++i) {
        // Where channel 2 ran short, its column stays empty rather than showing a made-up 0.
        buffer.Add(GeneralFloat(first->ValueAt(i)) + QLatin1Char('\t') +
                   (i < m ? GeneralFloat(second->ValueAt(i)) : QString()));
    }
    buffer.Add(QString());
    buffer.CopyToClipboard();
}
