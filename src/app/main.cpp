// Program start: the data receiver, the storage service and the windows, then the message loop.
#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "MainForm.h"
#include "Texts.h"
#include "storage/OutPutLibrary.h"
#include "storage/Service.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrola"));
    QApplication::setApplicationDisplayName(AppTexts::Title);

    // Without its data receiver or its tables the program does not start: a run would lose
    // every result it could not deliver or store.
    std::unique_ptr<TOutPutLibrary> receiver;
    std::unique_ptr<TService> service;
    try {
        receiver = std::make_unique<TOutPutLibrary>();
        service = std::make_unique<TService>([&receiver] { receiver->Clear(); });
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, AppTexts::Title, QString::fromUtf8(e.what()));
        return 1;
    }

    TMainForm form(*receiver, TMainWindows{});
    form.Create();
    form.show();
    return app.exec();
}
