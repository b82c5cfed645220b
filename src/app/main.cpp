// Program start: the data receiver, the storage service and the windows, then the message loop.
#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "MainForm.h"
#include "Texts.h"
#include "storage/OutPutLibrary.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrola"));
    QApplication::setApplicationDisplayName(AppTexts::Title);

    std::unique_ptr<TOutPutLibrary> receiver;
    try {
        receiver = std::make_unique<TOutPutLibrary>();
        receiver->Clear();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, AppTexts::Title, QString::fromUtf8(e.what()));
        return 1;
    }

    TMainForm form(*receiver, TMainWindows{});
    form.show();
    return app.exec();
}
