#include "Program.h"

TProgram::~TProgram() {
    // Windows first: they may still use the service and the receiver while closing.
    MainForm.reset();
    Service.reset();
    Receiver.reset();
}

std::unique_ptr<TProgram> CreateProgram() {
    auto p = std::make_unique<TProgram>();
    p->Receiver = std::make_unique<TOutPutLibrary>();
    TOutPutLibrary* receiver = p->Receiver.get();
    p->Service = std::make_unique<TService>([receiver] { receiver->Clear(); });
    p->MainForm = std::make_unique<TMainForm>(*receiver, TMainWindows{});
    return p;
}
