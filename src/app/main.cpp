// Program start: the data receiver, the storage service and the windows, then the message loop.
#include <QApplication>
#include <QMessageBox>

#include "Program.h"
#include "Texts.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrola"));
    QApplication::setApplicationDisplayName(AppTexts::Title);

    std::unique_ptr<TProgram> program;
    try {
        program = CreateProgram();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, AppTexts::Title, QString::fromUtf8(e.what()));
        return 1;
    }
    program->MainForm->show();
    return app.exec();
}
