// The data-receiver library, loaded at start from the program's own directory and bound by
// the names of its seven functions; the optional ones are bound when the library exports them
// and otherwise skipped.
#pragma once

#include <QString>
#include <memory>

#include "settings/AppError.h"
#include "storage/DataReceiver.h"

class QLibrary;

class TOutPutLibrary : public IDataReceiver {
public:
    // The library file name beside the program.
    static QString FileName();

    // Loads the library from ProgramDir() (never from the library search path) and binds
    // all seven functions. Throws TOutPutError naming the file or the function that is missing.
    TOutPutLibrary();
    ~TOutPutLibrary() override;
    TOutPutLibrary(const TOutPutLibrary&) = delete;
    TOutPutLibrary& operator=(const TOutPutLibrary&) = delete;

    // The longest text, in characters, that the receiver takes (Setup, Choice).
    static constexpr int MaxText = 255;
    // A text's length as the receiver counts it: characters, not bytes or UTF-16 units.
    static int TextLength(const QString& text);

    // Hands the whole directory over; a text longer than MaxText is never cut (a cut path
    // would be another directory): the receiver gets no directory, so every Send fails and
    // the run shows it, and a warning is logged.
    void Setup(const QString& directory) override;
    void Start() override;
    void Clear() override;
    void Prepare(int number, double concentration) override;
    bool Send() override;
    void Stop() override;
    // Opens the library's directory chooser starting at `text`; true with the new choice,
    // handed back whole even when it is longer than MaxText (the settings dialog refuses such
    // a path with its message). A start text longer than MaxText is not handed over.
    bool Choice(QString& text) override;

    // Each passes on only when the library exports it.
    void SetKind(int kind) override;
    void Describe(int number, const QString& name, const QString& unit) override;
    void SetState(int state) override;
    void SetCycleTime(int milliseconds) override;
    void PrepareProperty(const QString& key, double value) override;
    void PrepareFlags(int flags) override;
    // A library's answer is taken as a careless peer's: at most MaxOldQueues destinations, no
    // user name or password shown even when it hands one over, counts below 0 read as 0.
    std::optional<std::vector<TOldQueue>> OldQueues(const QString& text) override;
    long long DropOldQueue(const QString& text, const QString& destination) override;
    static constexpr int MaxOldQueues = 100;
    // False when the library does not export SendRecord.
    bool SendRecord(int kind, const QByteArray& json) override;
    // Empty when the library does not export LastError or has no reason.
    QString LastError() override;

private:
    struct Fns;
    std::unique_ptr<QLibrary> lib_;
    std::unique_ptr<Fns> fns_;
};

class TOutPutError : public TAppError {
public:
    using TAppError::TAppError;
};
