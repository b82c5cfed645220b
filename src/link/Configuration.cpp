// The instrument's configuration sequence.
#include "Configuration.h"

#include <QCoreApplication>
#include <QThread>

void Pause() {
    // Handling queued events before each sleep keeps the GUI answering through the sequence, whose
    // 17 pauses block for at least 340 ms in all.
    QCoreApplication::processEvents();
    QThread::msleep(20);
}

void SendConfiguration(const THromoData& d, TCycleMode mode, const TCommandSink& send,
                       const std::function<void()>& pause) {
    pause();
    send(Cmd::Empty);
    pause();
    send(Cmd::Stop);
    pause();
    send(Cmd::Empty);
    pause();

    // The triggers go out in the order 0, 2, 3, 1, each followed by one pause.
    for (const int n : {0, 2, 3, 1}) {
        send(TriggerCommand(n, d));
        pause();
    }

    send(CycleCommand(mode, d.GasOut));
    pause();

    send(ConverterCommand(1, d));
    pause();
    pause();
    send(Cmd::Empty);
    pause();
    pause();

    send(ConverterCommand(2, d));
    pause();
    pause();
    send(Cmd::Empty);
    pause();

    if (mode != TCycleMode::TestRun)
        send(Cmd::Start);
    pause();
}
