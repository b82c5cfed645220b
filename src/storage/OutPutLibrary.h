// The data-receiver library, loaded at start from the program's own directory and bound by
// the names of its seven functions.
#pragma once

#include <QString>
#include <memory>

#include "DataReceiver.h"
#include "settings/AppError.h"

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

    void Setup(const QString& directory) override; // cut to 255 bytes
    void Start() override;
    void Clear() override;
    void Prepare(int number, double concentration) override;
    bool Send() override;
    void Stop() override;
    // Opens the library's directory chooser starting at `text`; true with the new choice.
    bool Choice(QString& text) override;

private:
    struct Fns;
    std::unique_ptr<QLibrary> lib_;
    std::unique_ptr<Fns> fns_;
};

class TOutPutError : public TAppError {
public:
    using TAppError::TAppError;
};
