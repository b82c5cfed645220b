#include "JournalView.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include "archive/Texts.h"

namespace T = ArchiveTexts;

TJournalView::TJournalView(QString file, QWidget* parent)
    : QDialog(parent), file_(std::move(file)) {
    setObjectName(QStringLiteral("JournalView"));
    setWindowTitle(T::JournalTitle);
    resize(1000, 600);
    ChoosePrinter = [this](QPrinter& printer) {
        QPrintDialog d(&printer, this);
        return d.exec() == QDialog::Accepted;
    };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, T::JournalTitle, text); };

    deDay_ = new QDateEdit(QDate::currentDate(), this);
    deDay_->setObjectName(QStringLiteral("deJournalDay"));
    deDay_->setCalendarPopup(true);
    deDay_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    cbKind_ = new QComboBox(this);
    cbKind_->setObjectName(QStringLiteral("cbJournalKind"));
    for (const QString& k : T::JournalKindChoices)
        cbKind_->addItem(k);
    leSearch_ = new QLineEdit(this);
    leSearch_->setObjectName(QStringLiteral("leJournalSearch"));
    leSearch_->setPlaceholderText(T::JournalSearchHint);
    leSearch_->setClearButtonEnabled(true);
    auto* bbRefresh = new QPushButton(T::JournalRefresh, this);
    bbRefresh->setObjectName(QStringLiteral("bbJournalRefresh"));
    bbPrint_ = new QPushButton(T::JournalPrint, this);
    bbPrint_->setObjectName(QStringLiteral("bbJournalPrint"));
    twJournal_ = new QTableWidget(this);
    twJournal_->setObjectName(QStringLiteral("twJournal"));
    twJournal_->setColumnCount(static_cast<int>(std::size(T::EventsColumns)));
    QStringList headers;
    for (const QString& h : T::EventsColumns)
        headers << h;
    twJournal_->setHorizontalHeaderLabels(headers);
    twJournal_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twJournal_->setSelectionBehavior(QAbstractItemView::SelectRows);
    twJournal_->verticalHeader()->hide();
    twJournal_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    twJournal_->setWordWrap(true);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(T::JournalDay, this));
    filters->addWidget(deDay_);
    filters->addWidget(new QLabel(T::JournalKind, this));
    filters->addWidget(cbKind_);
    filters->addWidget(leSearch_, 1);
    filters->addWidget(bbRefresh);
    filters->addWidget(bbPrint_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(twJournal_, 1);

    connect(deDay_, &QDateEdit::dateChanged, this, [this] { Refresh(); });
    connect(cbKind_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(leSearch_, &QLineEdit::textChanged, this, [this] { Refresh(); });
    connect(bbRefresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(bbPrint_, &QPushButton::clicked, this, &TJournalView::printClick);
}

std::vector<TJournalKind> TJournalView::KindsOf(int choice) {
    switch (choice) {
    case 1:
        return {TJournalKind::Alarm, TJournalKind::AlarmEnd};
    case 2:
        return {TJournalKind::Event};
    case 3:
        return {TJournalKind::Change};
    default:
        return {};
    }
}

void TJournalView::Refresh() {
    TJournalQuery q;
    q.From = q.To = deDay_->date();
    q.Kinds = KindsOf(cbKind_->currentIndex());
    q.Search = leSearch_->text();
    try {
        shown_ = ReadJournal(file_, q);
    } catch (const std::exception& e) {
        shown_.clear();
        ShowError(QString::fromUtf8(e.what()));
    }
    twJournal_->setRowCount(static_cast<int>(shown_.size()));
    for (int r = 0; r < static_cast<int>(shown_.size()); ++r) {
        const TJournalEntry& e = shown_[static_cast<size_t>(r)];
        const QString cells[] = {e.Time.toString(QStringLiteral("HH:mm:ss")), JournalKindTitle(e.Kind),
                                 e.Text, e.User, e.Object, e.Old, e.New};
        for (int c = 0; c < static_cast<int>(std::size(cells)); ++c)
            twJournal_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    twJournal_->resizeColumnToContents(0);
    twJournal_->resizeColumnToContents(1);
    twJournal_->resizeRowsToContents();
}

void TJournalView::printClick() {
    QPrinter printer(QPrinter::HighResolution);
    if (ChoosePrinter && ChoosePrinter(printer))
        Print(printer);
}

void TJournalView::Print(QPrinter& printer) const {
    // The day and the offset stand in the heading, so each row needs only its time of day.
    const QString offset =
        shown_.empty() ? QString() : JournalTimeText(shown_.front().Time).right(6);
    QString html =
        QStringLiteral("<h3>%1 — %2 %3</h3><table border=1 cellspacing=0 cellpadding=2 "
                       "width=\"100%\">")
            .arg(T::JournalTitle.toHtmlEscaped(),
                 deDay_->date().toString(QStringLiteral("dd.MM.yyyy")), offset);
    html += QStringLiteral("<tr>");
    // The text gets most of the page; each value is short.
    static const int widths[] = {9, 10, 37, 9, 15, 10, 10};
    for (size_t c = 0; c < std::size(T::EventsColumns); ++c)
        html += QStringLiteral("<th width=\"%1%\">%2</th>")
                    .arg(widths[c])
                    .arg(T::EventsColumns[c].toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (const TJournalEntry& e : shown_) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : {e.Time.toString(QStringLiteral("HH:mm:ss")),
                                    JournalKindTitle(e.Kind), e.Text, e.User,
                                    e.Object, e.Old, e.New})
            html += QStringLiteral("<td>%1</td>").arg(cell.toHtmlEscaped().replace('\n', "<br>"));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    // Seven columns fit across, not down, the page.
    printer.setPageOrientation(QPageLayout::Landscape);
    QTextDocument doc;
    QFont font = doc.defaultFont();
    font.setPointSizeF(8);
    doc.setDefaultFont(font);
    doc.setPageSize(printer.pageLayout().paintRectPoints().size().toSizeF());
    doc.setHtml(html);
    doc.print(&printer);
}
