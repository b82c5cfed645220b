// Program start: the data receiver, the storage service and the windows, then the message loop.
#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "CommandLine.h"
#include "Program.h"
#include "Texts.h"

// Start-up milestones, for whoever times the program (QT_LOGGING_RULES="kestrola.app.debug=true").
Q_LOGGING_CATEGORY(lcApp, "kestrola.app", QtWarningMsg)

namespace {
// Logs once, right after the main window's first paint: the moment the user has it to work with.
class TFirstPaint : public QObject {
public:
    explicit TFirstPaint(const QElapsedTimer& sinceMain) : sinceMain_(sinceMain) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so that the rest of this paint (the child widgets) is done first.
            QTimer::singleShot(0, this, [this] {
                qCDebug(lcApp, "main window shown %lld ms after main() began",
                        static_cast<long long>(sinceMain_.elapsed()));
            });
        }
        return false;
    }

private:
    const QElapsedTimer& sinceMain_;
};
} // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrola"));
    QApplication::setApplicationDisplayName(AppTexts::Title);

    const TCommandLine line = ParseCommandLine(app.arguments().mid(1));
    if (line.Help) {
        std::fputs(CommandLineUsage, stdout);
        return 0;
    }
    // A mistake on the command line goes to whoever typed it; one a desktop start meets is
    // shown.
    QString error = line.Error;
    const TDataDirUse use = error.isEmpty() ? UseDataDir(line, error) : TDataDirUse::Ok;
    if (!line.Error.isEmpty() || use == TDataDirUse::NoSuchDir) {
        std::fprintf(stderr, "kestrola: %s\n%s", error.toLocal8Bit().constData(), CommandLineUsage);
        return 2;
    }
    if (use == TDataDirUse::CannotMake) {
        QMessageBox::critical(nullptr, AppTexts::Title, error);
        return 1;
    }

    std::unique_ptr<TProgram> program;
    try {
        program = CreateProgram();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, AppTexts::Title, QString::fromUtf8(e.what()));
        return 1;
    }
    TFirstPaint firstPaint(sinceMain);
    if (lcApp().isDebugEnabled())
        program->MainForm->installEventFilter(&firstPaint);
    program->MainForm->show();
    return app.exec();
}
