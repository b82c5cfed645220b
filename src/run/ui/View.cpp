#include "View.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <cmath>

#include "chart/Series.h"
#include "chart/ui/RChart.h"
#include "chart/ui/Scale.h"
#include "link/ComPort.h"
#include "run/Texts.h"
#include "run/ui/ShowWarn.h"
#include "run/ui/TransferProc.h"
#include "settings/AppError.h"
#include "settings/DateTime.h"
#include "settings/Settings.h"
#include "storage/Service.h"
#include "storage/SignalArchive.h"

namespace {
// Live curves: array, colour (0x00BBGGRR), check box name and text.
struct TCurve {
    int16_t array;
    uint32_t colour;
    const char* box;
    const char* text;
};
const TCurve Curves[] = {
    {TRunControl::Integral1, 0x000000, "cbReal1", "I Канал"},
    {TRunControl::Real1, 0x008000, "cbReculc1", "I Реальная"},
    {TRunControl::Integral2, 0xFF0000, "cbReal2", "II Канал"},
    {TRunControl::Real2, 0x0000FF, "cbReculc2", "II Реальная"},
};

QPlainTextEdit* memo(const QString& name, QWidget* parent) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setReadOnly(true);
    // Long lines wrap at the memo's width, as the narrow panel needs: only a vertical bar.
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setBackgroundRole(QPalette::Button);
    QPalette p = m->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    m->setPalette(p);
    return m;
}

QCheckBox* checkBox(const QString& name, const QString& text, QWidget* parent) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

QPushButton* button(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// A titled group of radio buttons, the first one selected; the group box carries `name`.
QButtonGroup* radioGroup(const QString& name, const QString& title,
                         std::initializer_list<QString> items, QWidget* parent,
                         QGroupBox** box = nullptr) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    auto* layout = new QVBoxLayout(g);
    auto* group = new QButtonGroup(g);
    group->setObjectName(name);
    int id = 0;
    for (const QString& text : items) {
        auto* r = new QRadioButton(text, g);
        r->setObjectName(name + QString::number(id));
        group->addButton(r, id++);
        layout->addWidget(r);
    }
    group->button(0)->setChecked(true);
    if (box)
        *box = g;
    return group;
}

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

// The owner-drawn component list: a colour square as high as the item, then " - " and the
// name.
class TComponentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int ItemHeight = 16;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), ItemHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect r = option.rect;
        const int h = r.height();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->save();
        p->fillRect(r, selected ? pal.highlight() : pal.base());
        p->setPen(QPen(selected ? pal.highlightedText().color() : pal.text().color(), 0));
        const QRect square(QPoint(r.left() + 1, r.top() + 1),
                           QPoint(r.left() + h - 2, r.bottom() - 1));
        p->fillRect(square, ToQColor(index.data(Qt::UserRole).toUInt()));
        p->drawRect(square.adjusted(0, 0, -1, -1));
        p->drawText(QRect(r.left() + h + 4, r.top(), r.width() - h - 4, h),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral(" - ") + index.data().toString());
        p->restore();
    }
};
} // namespace

// The serial link as the run sees it.
class TView::TLinkAdapter : public IInstrumentLink {
public:
    TComPort* Port = nullptr;
    void SendCommand(const QString& text) override { Port->SendCommand(text); }
    void ClearInput() override { Port->ClearInput(); }
    void SetHandler(TPimpka* handler) override { Port->SetHandler(handler); }
    void SetDTR() override { Port->SetDTR(); }
    void ClearDTR() override { Port->ClearDTR(); }
};

class TView::TTimersAdapter : public IRunTimers {
public:
    explicit TTimersAdapter(TServiceTimers& t) : t_(t) {}
    void SetOnTimeOut(TAction a) override { t_.SetOnTimeOut(std::move(a)); }
    void SetTimeOut(int ms) override { t_.SetTimeOut(ms); }
    void StartTimeOut() override { t_.StartTimeOut(); }
    void StopTimeOut() override { t_.StopTimeOut(); }
    void KickTimeOut() override { t_.KickTimeOut(); }
    void ScheduleCall(int ms, TAction a) override { t_.ScheduleCall(ms, std::move(a)); }
    void CancelCall() override { t_.CancelCall(); }
    void PulseCall(TAction first, TAction second) override {
        t_.PulseCall(std::move(first), std::move(second));
    }

private:
    TServiceTimers& t_;
};

class TView::TStoreAdapter : public IResultStore {
public:
    explicit TStoreAdapter(TService& s) : s_(s) {}
    void StoreResult(const THromoData& data, const std::array<int, MaxComponents>& found,
                     const std::array<double, MaxComponents>& heights,
                     const std::array<double, MaxComponents>& conc) override {
        s_.StoreResult(data, found, heights, conc);
    }

private:
    TService& s_;
};

// The archive is opened at its first signal, so a database that cannot take the table costs
// the signals (told in the history) but never the window or its composition rows.
class TView::TArchiveAdapter : public ISignalArchive {
public:
    explicit TArchiveAdapter(TService& s) : s_(s) {}
    void StoreSignal(TDateTime start, const QByteArray& signal) override {
        if (!a_) {
            a_ = std::make_unique<TSignalArchive>(s_.ConnectionName(), s_.FileName());
            a_->KeepDays = TSignalArchive::ReadKeepDays();
        }
        a_->StoreSignal(start, signal);
    }
    void PruneStep() override {
        if (a_)
            a_->PruneStep(Now());
    }

private:
    TService& s_;
    std::unique_ptr<TSignalArchive> a_;
};

TView::TView(TServices services, const THromoData& mainSettings, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      services_(std::move(services)), link_(std::make_unique<TLinkAdapter>()) {
    setObjectName(QStringLiteral("View"));
    setWindowTitle(RunTexts::Caption);
    setModal(true);

    if (services_.Service) {
        timers_ = std::make_unique<TTimersAdapter>(services_.Service->Timers());
        store_ = std::make_unique<TStoreAdapter>(*services_.Service);
        archive_ = std::make_unique<TArchiveAdapter>(*services_.Service);
    }
    TRunControl::TServices rs;
    rs.View = this;
    rs.Timers = timers_.get();
    rs.Receiver = services_.Receiver;
    rs.Store = store_.get();
    rs.Archive = archive_.get();
    rs.Link = [this]() -> IInstrumentLink* {
        TComPort* port = services_.Link ? services_.Link() : nullptr;
        link_->Port = port;
        return port ? link_.get() : nullptr;
    };
    run_ = std::make_unique<TRunControl>(rs, mainSettings);

    AskWaitForCycleFn = [this] {
        const auto b = QMessageBox::question(
            this, RunTexts::Caption, RunTexts::WaitForCycle,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        return b == QMessageBox::Yes  ? TCloseAnswer::Yes
               : b == QMessageBox::No ? TCloseAnswer::No
                                      : TCloseAnswer::Cancel;
    };
    ShowError = [this](const QString& text) {
        QMessageBox::critical(this, RunTexts::Caption, text);
    };
    ShowMessage = [this](const QString& text) {
        QMessageBox::information(this, RunTexts::Caption, text);
    };
    AskPrint = [this](const QString& text) {
        return QMessageBox::question(this, RunTexts::Caption, text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    PrinterSetupFn = [this](QPrinter& printer) {
        QPrintDialog d(&printer, this);
        d.setOptions(QAbstractPrintDialog::PrintToFile);
        return d.exec() == QDialog::Accepted;
    };

    buildPanel();
    setupLiveChart();
    SetupCompositionChart(run_->CycleSettings);
    // The list shows the components before the first run too; each run start refills it.
    FillComponentList();
    run_->RunMode = 0;
    run_->RetroView = false;
    run_->AddHistory(RunTexts::Started);
    // The integral curves start hidden; the real ones are shown.
    cbReal1_->setChecked(false);
    cbReal2_->setChecked(false);
    resize(1024, 700);
}

TView::~TView() {
    // The run detaches its handler from the link before the window's parts go.
    run_.reset();
}

void TView::buildPanel() {
    // Right-hand panel: results, history, warnings, buttons.
    auto* pControlls = new QWidget(this);
    pControlls->setObjectName(QStringLiteral("pControlls"));
    auto* right = new QVBoxLayout(pControlls);
    right->setContentsMargins(2, 2, 2, 2);
    auto* gasCaption = new QLabel(QStringLiteral("Газовая смесь:"), pControlls);
    gasCaption->setAlignment(Qt::AlignCenter);
    mOutResults_ = memo(QStringLiteral("mOutResults"), pControlls);
    QStringList initial;
    for (const QString& l : RunTexts::ResultsInitial)
        initial << l;
    mOutResults_->setPlainText(initial.join(QLatin1Char('\n')));
    auto* historyCaption = new QLabel(QStringLiteral("История:"), pControlls);
    historyCaption->setAlignment(Qt::AlignCenter);
    mHistory_ = memo(QStringLiteral("mHistory"), pControlls);

    auto* memos = new QSplitter(Qt::Vertical, pControlls);
    auto* top = new QWidget(memos);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(gasCaption);
    topLayout->addWidget(mOutResults_);
    auto* bottom = new QWidget(memos);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(historyCaption);
    bottomLayout->addWidget(mHistory_);
    memos->addWidget(top);
    memos->addWidget(bottom);
    right->addWidget(memos, 1);

    bbTestlimits_ = new QPushButton(pControlls);
    bbTestlimits_->setObjectName(QStringLiteral("bbTestlimits"));
    bbTestlimits_->setFixedSize(9, 9);
    bbTestlimits_->setFocusPolicy(Qt::NoFocus);
    right->addWidget(bbTestlimits_, 0, Qt::AlignRight);

    // Only ever painted onto the printer, never shown.
    rcForPrint_ = new TRChart(pControlls);
    rcForPrint_->setObjectName(QStringLiteral("rcForPrint"));
    rcForPrint_->SetOrientation(foHorizontal);
    rcForPrint_->SetGridColor(clGray);
    rcForPrint_->hide();

    LWaitRestart_ = warnLabel(QStringLiteral("LWaitRestart"), RunTexts::WaitRestart, true);
    LErrorWarn_ = warnLabel(QStringLiteral("LErrorWarn"), RunTexts::ErrorWarn, false);
    LWarning_ = warnLabel(QStringLiteral("LWarning"), RunTexts::Warning, false);
    LExitIndicator_ = warnLabel(QStringLiteral("LExitIndicator"), RunTexts::ExitIndicator, true);
    LExitIndicator_->hide();
    for (QLabel* l : {LWaitRestart_, LErrorWarn_, LWarning_, LExitIndicator_}) {
        l->setParent(pControlls);
        right->addWidget(l);
    }

    auto* buttons = new QHBoxLayout;
    bbOk_ = new QPushButton(QStringLiteral("&Ok"), pControlls);
    bbOk_->setObjectName(QStringLiteral("bbOk"));
    bbOk_->hide();
    bbHalt_ = new QPushButton(QStringLiteral("&Выход"), pControlls);
    bbHalt_->setObjectName(QStringLiteral("bbHalt"));
    bbHalt_->setDefault(true);
    buttons->addWidget(bbOk_);
    buttons->addWidget(bbHalt_);
    right->addLayout(buttons);
    connect(bbOk_, &QPushButton::clicked, this, [this] { tryClose(true); });
    connect(bbHalt_, &QPushButton::clicked, this, [this] { tryClose(false); });
    connect(bbTestlimits_, &QPushButton::clicked, this, [this] { run_->ListLimits(); });

    pcGraficsSwich_ = new QTabWidget(this);
    pcGraficsSwich_->setObjectName(QStringLiteral("pcGraficsSwich"));
    pcGraficsSwich_->setTabPosition(QTabWidget::South);
    pcGraficsSwich_->addTab(buildLivePage(), QStringLiteral("Контроль работы хроматографа"));
    pcGraficsSwich_->addTab(buildPercentPage(), QStringLiteral("Процентный состав компонентов"));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("spControlls"));
    split->addWidget(pcGraficsSwich_);
    split->addWidget(pControlls);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setCollapsible(1, false);
    pControlls->setMinimumWidth(60);
    split->setSizes({870, 154});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
}

QLabel* TView::warnLabel(const QString& name, const QString& text, bool green) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, green ? QColor(0, 128, 0) : QColor(255, 0, 0));
    l->setPalette(p);
    return l;
}

QWidget* TView::buildLivePage() {
    auto* page = new QWidget;
    auto* left = new QWidget(page);
    left->setObjectName(QStringLiteral("pLeft"));
    left->setFixedWidth(121);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 2, 2);

    auto* gbModes = new QGroupBox(QStringLiteral("Режимы "), left);
    gbModes->setObjectName(QStringLiteral("gbModes"));
    auto* modes = new QVBoxLayout(gbModes);
    chTracking_ = checkBox(QStringLiteral("chTracking"), QStringLiteral("Cлежение"), gbModes);
    chTerminal_ = checkBox(QStringLiteral("chTerminal"), QStringLiteral("Терминал"), gbModes);
    cbMagic_ = checkBox(QStringLiteral("cbMagic"), QStringLiteral("Обработка"), gbModes);
    modes->addWidget(chTracking_);
    modes->addWidget(chTerminal_);
    modes->addWidget(cbMagic_);
    leftLayout->addWidget(gbModes);

    auto* gbPrinter = new QGroupBox(QStringLiteral("Принтер "), left);
    gbPrinter->setObjectName(QStringLiteral("gbPrinter"));
    auto* printer = new QVBoxLayout(gbPrinter);
    auto* bbPrinterSetup =
        button(QStringLiteral("bbPrinterSetup"), QStringLiteral("Установки"), gbPrinter);
    auto* bbPrint = button(QStringLiteral("bbPrint"), QStringLiteral("Печать"), gbPrinter);
    auto* bbCopy = button(QStringLiteral("bbCopy"), QStringLiteral("Копировать"), gbPrinter);
    for (QPushButton* b : {bbPrinterSetup, bbPrint, bbCopy})
        printer->addWidget(b);
    connect(bbPrinterSetup, &QPushButton::clicked, this, &TView::bbPrinterSetupClick);
    connect(bbPrint, &QPushButton::clicked, this, &TView::bbPrintClick);
    connect(bbCopy, &QPushButton::clicked, this, &TView::bbCopyClick);
    auto* acCopy = new QAction(QStringLiteral("Копировать"), this);
    acCopy->setObjectName(QStringLiteral("acCopy"));
    acCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(acCopy, &QAction::triggered, this, &TView::bbCopyClick);
    addAction(acCopy);
    leftLayout->addWidget(gbPrinter);

    auto* gbTime = new QGroupBox(QStringLiteral("Время выхода "), left);
    gbTime->setObjectName(QStringLiteral("gbTime"));
    auto* timeLayout = new QVBoxLayout(gbTime);
    auto* bbIntervals = new QPushButton(QStringLiteral("Интервалы"), gbTime);
    bbIntervals->setObjectName(QStringLiteral("bbIntervals"));
    timeLayout->addWidget(bbIntervals);
    connect(bbIntervals, &QPushButton::clicked, this, &TView::bbTimeWindowsClick);
    leftLayout->addWidget(gbTime);

    gbMagic_ = new QGroupBox(QStringLiteral(" Настройка "), left);
    gbMagic_->setObjectName(QStringLiteral("gbMagic"));
    auto* magic = new QVBoxLayout(gbMagic_);
    QCheckBox** boxes[] = {&cbReal1_, &cbReculc1_, &cbReal2_, &cbReculc2_};
    for (int i = 0; i < 4; ++i) {
        *boxes[i] =
            checkBox(QString::fromUtf8(Curves[i].box), QString::fromUtf8(Curves[i].text), gbMagic_);
        (*boxes[i])->setChecked(true);
        magic->addWidget(*boxes[i]);
    }
    magic->addWidget(new QLabel(QStringLiteral("К деления:"), gbMagic_));
    edAlfa_ = new QLineEdit(QStringLiteral("1"), gbMagic_);
    edAlfa_->setObjectName(QStringLiteral("edAlfa"));
    magic->addWidget(edAlfa_);
    auto* btRecount = new QPushButton(QStringLiteral("Пересчет"), gbMagic_);
    btRecount->setObjectName(QStringLiteral("btRecount"));
    magic->addWidget(btRecount);
    connect(btRecount, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const double k = QLocale().toDouble(edAlfa_->text().trimmed(), &ok);
        if (ok)
            run_->Recount(k);
    });
    leftLayout->addWidget(gbMagic_);

    gbInfo_ = new QGroupBox(QStringLiteral("Текущий сигнал "), left);
    gbInfo_->setObjectName(QStringLiteral("gbInfo"));
    auto* info = new QGridLayout(gbInfo_);
    stOutVoltage_ = new QLabel(gbInfo_);
    stOutVoltage_->setObjectName(QStringLiteral("stOutVoltage"));
    stTerm_ = new QLabel(gbInfo_);
    stTerm_->setObjectName(QStringLiteral("stTerm"));
    stWarm_ = new QLabel(gbInfo_);
    stWarm_->setObjectName(QStringLiteral("stWarm"));
    info->addWidget(new QLabel(QStringLiteral("Напр. mV"), gbInfo_), 0, 0);
    info->addWidget(stOutVoltage_, 0, 1);
    info->addWidget(new QLabel(QStringLiteral("Темп. С°"), gbInfo_), 1, 0);
    info->addWidget(stTerm_, 1, 1);
    info->addWidget(new QLabel(QStringLiteral("Подогрев"), gbInfo_), 2, 0);
    info->addWidget(stWarm_, 2, 1);
    leftLayout->addWidget(gbInfo_);

    gbTerminal_ = new QGroupBox(QStringLiteral("Терминал"), left);
    gbTerminal_->setObjectName(QStringLiteral("gbTerminal"));
    auto* term = new QVBoxLayout(gbTerminal_);
    Edit1_ = new QLineEdit(gbTerminal_);
    Edit1_->setObjectName(QStringLiteral("Edit1"));
    // Typed letters become upper case as they are typed.
    connect(Edit1_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString up = t.toUpper();
        if (up != t) {
            const int pos = Edit1_->cursorPosition();
            Edit1_->setText(up);
            Edit1_->setCursorPosition(pos);
        }
    });
    auto* btSend = new QPushButton(QStringLiteral("Send"), gbTerminal_);
    btSend->setObjectName(QStringLiteral("btSend"));
    Edit2_ = new QLineEdit(gbTerminal_);
    Edit2_->setObjectName(QStringLiteral("Edit2"));
    Edit2_->setReadOnly(true);
    auto* bbReset = new QPushButton(QStringLiteral("&Reset"), gbTerminal_);
    bbReset->setObjectName(QStringLiteral("bbReset"));
    term->addWidget(Edit1_);
    term->addWidget(btSend);
    term->addWidget(Edit2_);
    term->addWidget(bbReset);
    const auto send = [this] { run_->SendTerminal(Edit1_->text()); };
    connect(btSend, &QPushButton::clicked, this, send);
    connect(Edit1_, &QLineEdit::returnPressed, this, send);
    connect(bbReset, &QPushButton::clicked, this, [this] { run_->ResetInstrument(); });
    leftLayout->addWidget(gbTerminal_);
    leftLayout->addStretch();

    for (auto [box, group] : {std::pair{chTracking_, gbInfo_}, std::pair{chTerminal_, gbTerminal_},
                              std::pair{cbMagic_, gbMagic_}}) {
        group->hide();
        connect(box, &QCheckBox::toggled, group, &QWidget::setVisible);
    }

    Video_ = new TRChart(page);
    Video_->setObjectName(QStringLiteral("Video"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(left);
    layout->addWidget(Video_, 1);
    return page;
}

QWidget* TView::buildPercentPage() {
    auto* page = new QWidget;
    percentPanel_ = new QWidget(page);
    percentPanel_->setObjectName(QStringLiteral("pPercentLeft"));
    percentPanel_->setFixedWidth(121);
    auto* left = new QVBoxLayout(percentPanel_);
    left->setContentsMargins(2, 2, 2, 2);
    rgLogPercents_ =
        radioGroup(QStringLiteral("rgLogPercents"), QStringLiteral("Шкала"),
                   {QStringLiteral("Линейная"), QStringLiteral("Логарифм.")}, percentPanel_);
    left->addWidget(static_cast<QWidget*>(rgLogPercents_->parent()));
    rgDataMode_ =
        radioGroup(QStringLiteral("rgDataMode"), QStringLiteral("Данные"),
                   {QStringLiteral("текущие"), QStringLiteral("ретроспектива")}, percentPanel_);
    left->addWidget(static_cast<QWidget*>(rgDataMode_->parent()));
    gbRetroData_ = new QGroupBox(QStringLiteral("Ретроспектива "), percentPanel_);
    gbRetroData_->setObjectName(QStringLiteral("gbRetroData"));
    auto* retro = new QVBoxLayout(gbRetroData_);
    retro->addWidget(new QLabel(QStringLiteral("За"), gbRetroData_));
    dtDataPointing_ = new QDateEdit(QDate::currentDate(), gbRetroData_);
    dtDataPointing_->setObjectName(QStringLiteral("dtDataPointing"));
    retro->addWidget(dtDataPointing_);
    auto* bbLoadOld =
        button(QStringLiteral("bbLoadOld"), QStringLiteral("Загрузить"), gbRetroData_);
    retro->addWidget(bbLoadOld);
    gbRetroData_->hide();
    left->addWidget(gbRetroData_);
    auto* bbOpenCycle = button(QStringLiteral("bbOpenCycle"), RunTexts::OpenCycle, percentPanel_);
    bbOpenCycle->setEnabled(static_cast<bool>(services_.OpenCycle) && services_.Service);
    left->addWidget(bbOpenCycle);
    connect(bbOpenCycle, &QPushButton::clicked, this, &TView::openCycleClick);
    ColorControl_ = new QListWidget(percentPanel_);
    ColorControl_->setObjectName(QStringLiteral("ColorControl"));
    ColorControl_->setItemDelegate(new TComponentDelegate(ColorControl_));
    ColorControl_->setSelectionMode(QAbstractItemView::SingleSelection);
    ColorControl_->setUniformItemSizes(true);
    ColorControl_->viewport()->installEventFilter(this);
    left->addWidget(ColorControl_, 1);
    connect(rgLogPercents_, &QButtonGroup::idClicked, this, [this] { logPercentsChanged(); });
    connect(rgDataMode_, &QButtonGroup::idClicked, this, [this] { dataModeChanged(); });
    connect(bbLoadOld, &QPushButton::clicked, this, &TView::bbLoadOldClick);

    rcPercent_ = new TRChart(page);
    rcPercent_->setObjectName(QStringLiteral("rcPercent"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(percentPanel_);
    layout->addWidget(rcPercent_, 1);
    return page;
}

void TView::setupLiveChart() {
    TChartTable& data = run_->Data();
    Video_->SetTable(&data);
    if (Video_->FieldCount() < 1)
        Video_->SetFieldCount(1);
    videoValues_ = Video_->Field(0)->AddScale();
    TLineSeries* series[4] = {};
    for (int i = 0; i < 4; ++i) {
        auto s = std::make_unique<TLineSeries>(&data, Curves[i].array, Curves[i].colour);
        series[i] = s.get();
        videoValues_->AddSeries(std::move(s));
    }
    QCheckBox* boxes[] = {cbReal1_, cbReculc1_, cbReal2_, cbReculc2_};
    for (int i = 0; i < 4; ++i)
        connect(boxes[i], &QCheckBox::toggled, this, [this, s = series[i]](bool on) {
            s->Visible = on;
            run_->Data().RefreshCharts();
        });
    Video_->SetMin(1);
    videoValues_->SetLimits(-9227468.8, 9227468.8);
}

void TView::SetupCompositionChart(const THromoData& d) {
    TChartTable& gas = run_->GasTable();
    rcPercent_->SetCaption(QStringLiteral("Диаграмма"));
    rcPercent_->SetOrientation(foVertical);
    rcPercent_->SetGridColor(11842740);
    // A rebuild starts from a fresh field: the old value scale and its series go with it.
    rcPercent_->SetTable(nullptr);
    rcPercent_->SetFieldCount(1);
    rcPercent_->SetTable(&gas);
    TScale* time = rcPercent_->MainScale();
    time->SetInverted(false);
    time->SetAsDateTime(true);
    time->SetStepMode(stmFixed);
    time->SetLocked(true);
    const TDateTime now = Now();
    time->SetMin(now);
    time->SetMax(now + 1.0 / 72);
    time->SetStep(1.0 / 1440);
    time->SetLocked(false);

    if (!gas.FindArray(TRunControl::GasTimeArray))
        gas.AddArray(TRunControl::GasTimeArray);
    gas.ArgumentArray = gas.FindArray(TRunControl::GasTimeArray);
    percentValues_ = rcPercent_->Field(0)->AddScale();
    percentValues_->SetCaption(RunTexts::PercentAxis);
    percentValues_->SetUpperLimit(101);
    percentValues_->SetLowerLimit(0);
    percentValues_->SetMax(101);
    percentValues_->SetMin(0);
    for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i) {
        const auto n = static_cast<int16_t>(TRunControl::GasFirstArray + i);
        if (!gas.FindArray(n))
            gas.AddArray(n);
        const auto& w = d.TimeWindow[static_cast<size_t>(i)];
        auto s = std::make_unique<TLineSeries>(&gas, n, static_cast<uint32_t>(w.Color));
        s->SetCaption(w.Name);
        percentValues_->AddSeries(std::move(s));
    }
    percentCount_ = std::clamp(d.Count, 0, MaxComponents);
    gas.SetAllCapacities(MaxHistoryPoints);
    gas.RebindCharts();
}

bool TView::retroSelected() const {
    return rgDataMode_->checkedId() == 1;
}

bool TView::LoadDayHistory(TDateTime day) {
    // No finished cycle may land in the arrays while they are refilled; afterwards the flag
    // follows the operator's choice, so a past day stays free of live results.
    run_->RetroView = true;
    const auto restore = qScopeGuard([this] { run_->RetroView = retroSelected(); });
    TChartTable& gas = run_->GasTable();
    TPointArray* times = gas.FindArray(TRunControl::GasTimeArray);
    if (!times)
        return false;
    times->Clear();
    std::vector<TPointArray*> values;
    for (int i = 0; i < percentCount_; ++i) {
        TPointArray* a = gas.FindArray(static_cast<int16_t>(TRunControl::GasFirstArray + i));
        if (a)
            a->Clear();
        values.push_back(a);
    }
    gas.SetAllCapacities(MaxHistoryPoints);
    TService* service = services_.Service;
    if (service && service->FirstOfDay(day)) {
        do {
            times->Add(service->FieldValue(-1));
            for (int i = 0; i < percentCount_; ++i)
                if (values[static_cast<size_t>(i)])
                    values[static_cast<size_t>(i)]->Add(service->FieldValue(i));
        } while (service->NextOfDay(day));
    }
    const bool enough = times->Count() >= 2;
    if (enough)
        rcPercent_->MainScale()->SetRange(times->ValueAt(0), times->ValueAt(times->Count() - 1));
    gas.RefreshCharts();
    return enough;
}

void TView::bbLoadOldClick() {
    try {
        if (!LoadDayHistory(ToDateTime(dtDataPointing_->date(), QTime(0, 0))))
            ShowMessage(RunTexts::NoDayData);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
}

void TView::dataModeChanged() {
    const bool retro = retroSelected();
    gbRetroData_->setVisible(retro);
    if (retro) {
        run_->RetroView = true;
        return;
    }
    try {
        LoadDayHistory(Now());
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
    run_->RetroView = false;
}

void TView::logPercentsChanged() {
    TScale* s = percentValues_;
    if (!s)
        return;
    if (rgLogPercents_->checkedId() == 1) {
        if (s->LowerLimit() <= 0)
            s->SetLowerLimit(0.0001);
        if (s->Min() <= 0)
            s->SetMin(0.0001);
        s->SetStepMode(stmLog);
        s->SetLocked(true);
        s->SetStep(1.1);
        s->SetFormat(QStringLiteral("0.##"));
        s->SetLocked(false);
    } else {
        s->SetStepMode(stmDecimal);
        if (s->LowerLimit() <= 0.001)
            s->SetLowerLimit(0);
        s->SetMin(0);
    }
    rcPercent_->RepaintFields();
}

bool TView::eventFilter(QObject* watched, QEvent* e) {
    if (ColorControl_ && watched == ColorControl_->viewport() &&
        e->type() == QEvent::MouseButtonDblClick) {
        ColorControlDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TView::ColorControlDblClick() {
    const QList<QListWidgetItem*> selected = ColorControl_->selectedItems();
    if (selected.isEmpty() || !services_.Colors)
        return;
    const int i = ColorControl_->row(selected.first());
    THromoData& cycle = run_->CycleSettings;
    if (i < 0 || i >= std::clamp(cycle.Count, 0, MaxComponents))
        return;
    auto& w = cycle.TimeWindow[static_cast<size_t>(i)];
    QString name = w.Name;
    TColor colour = w.Color;
    if (!services_.Colors->Edit(i + 1, name, colour))
        return;
    for (THromoData* d : {&run_->CycleSettings, &run_->WorkSettings}) {
        d->TimeWindow[static_cast<size_t>(i)].Name = name;
        d->TimeWindow[static_cast<size_t>(i)].Color = colour;
    }
    if (percentValues_ && i < percentValues_->SeriesCount())
        if (auto* line = dynamic_cast<TLineSeries*>(percentValues_->Series(i)))
            line->SetColor(static_cast<uint32_t>(colour));
    FillComponentList();
    ColorControl_->setCurrentRow(i);
    try {
        SaveWindows(run_->CycleSettings);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
    rcPercent_->RepaintFields();
}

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

void TView::StartRun() {
    closing_ = false;
    run_->StartRun();
}

bool TView::ShowModal() {
    closing_ = false;
    setWindowState(windowState() | Qt::WindowMaximized);
    return exec() == QDialog::Accepted;
}

int TView::Found(int slot) const {
    return slot >= 0 && slot < MaxComponents ? run_->Found[static_cast<size_t>(slot)] : -1;
}
double TView::Height(int slot) const {
    return slot >= 0 && slot < MaxComponents ? run_->Heights[static_cast<size_t>(slot)] : 0;
}
double TView::Concentration(int slot) const {
    return slot >= 0 && slot < MaxComponents ? run_->Concentrations[static_cast<size_t>(slot)] : 0;
}

// Every way out goes through the run's question, then its closing steps, once.
void TView::tryClose(bool ok) {
    if (closing_)
        return;
    if (!run_->CloseQuery())
        return;
    closing_ = true;
    run_->FormClose();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void TView::reject() {
    tryClose(false);
}

void TView::closeEvent(QCloseEvent* e) {
    e->ignore();
    if (isVisible())
        tryClose(false);
}

void TView::changeEvent(QEvent* e) {
    // Minimising the run minimises the whole program.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        services_.MainWindow && services_.MainWindow->isVisible())
        services_.MainWindow->showMinimized();
    QDialog::changeEvent(e);
}

void TView::bbTimeWindowsClick() {
    if (!services_.TimeWindows)
        return;
    try {
        run_->EditTimeWindows(*services_.TimeWindows);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
}

// IRunView

void TView::AppendHistory(const QString& line) {
    mHistory_->appendPlainText(line);
}

void TView::SetResults(const QStringList& lines) {
    mOutResults_->setPlainText(lines.join(QLatin1Char('\n')));
}

void TView::AppendResult(const QString& line) {
    mOutResults_->appendPlainText(line);
}

void TView::ShowLabel(TRunLabel label, bool visible) {
    QLabel* l = label == TRunLabel::WaitRestart ? LWaitRestart_
                : label == TRunLabel::ErrorWarn ? LErrorWarn_
                : label == TRunLabel::Warning   ? LWarning_
                                                : LExitIndicator_;
    l->setVisible(visible);
}

void TView::SetOkButton(bool visible, bool enabled) {
    bbOk_->setVisible(visible);
    bbOk_->setEnabled(enabled);
}

void TView::SetVoltageText(const QString& text) {
    stOutVoltage_->setText(text);
}

void TView::EchoLine(const QString& line) {
    Edit2_->setText(line);
}

void TView::ShowThermostat(const QString* temperature, const QString* heater) {
    if (temperature)
        stTerm_->setText(*temperature);
    if (heater)
        stWarm_->setText(*heater);
}

void TView::FillComponentList() {
    ColorControl_->clear();
    const THromoData& d = run_->CycleSettings;
    for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i) {
        const auto& w = d.TimeWindow[static_cast<size_t>(i)];
        auto* item = new QListWidgetItem(w.Name, ColorControl_);
        item->setData(Qt::UserRole, static_cast<uint32_t>(w.Color));
    }
}

void TView::PrepareRunAxes(const THromoData& d) {
    videoValues_->SetMin(d.Min * 1000);
    videoValues_->SetMax(d.Max * 1000);
    videoValues_->SetLowerLimit(-8000000);
    videoValues_->SetUpperLimit(8000000);
    Video_->SetMin(0);
    Video_->SetMax((static_cast<double>(d.GasOut) + d.GasLoad + 1) / 1000);
    Video_->MainScale()->SetCaption(RunTexts::TimeAxis);
    videoValues_->SetCaption(RunTexts::ValueAxis);
}

bool TView::TrackingOn() const {
    return chTracking_->isChecked();
}

void TView::TrackSignal(double value, double time) {
    Video_->BeginUpdate();
    if (value > videoValues_->Max() || value < videoValues_->Min()) {
        const double s = videoValues_->Max() - videoValues_->Min();
        videoValues_->SetRange(value - s / 2, value + s / 2);
    }
    if (time > Video_->Max() || time < Video_->Min()) {
        const double s = Video_->Max() - Video_->Min();
        Video_->MainScale()->SetRange(time - s, time);
    }
    Video_->EndUpdate();
}

void TView::FollowComposition(double time) {
    TScale* axis = rcPercent_->MainScale();
    if (time > axis->Max()) {
        const double s = axis->Max() - axis->Min();
        axis->SetRange(time - s, time);
    }
}

void TView::ShowPowerUp() {
    if (services_.Warning)
        services_.Warning->ShowPowerUp();
}

void TView::ShowLinkLost() {
    if (services_.Warning)
        services_.Warning->ShowLinkLost();
}

bool TView::WarningVisible() const {
    return services_.Warning && services_.Warning->isVisible();
}

TCloseAnswer TView::AskWaitForCycle() {
    return AskWaitForCycleFn ? AskWaitForCycleFn() : TCloseAnswer::No;
}

void TView::CloseWithOk() {
    repaint();
    tryClose(true);
}

void TView::Beep() {
    QApplication::beep();
}

void TView::ProcessEvents() {
    QCoreApplication::processEvents();
}

void TView::Repaint() {
    update();
}

// A stored cycle of the day the composition tab shows (today unless a retrospective day is
// chosen), in the archive's viewer.
void TView::openCycleClick() {
    if (!services_.OpenCycle)
        return;
    const QDate day = retroSelected() ? dtDataPointing_->date() : QDate::currentDate();
    // The settings in force: a window corrected during a cycle counts from now on, though the
    // cycle's own record takes it only at the next cycle.
    THromoData settings = run_->CycleSettings;
    if (run_->CycleActive)
        settings.TimeWindow = run_->WorkSettings.TimeWindow;
    services_.OpenCycle(this, day, settings, services_.TimeWindows);
}
