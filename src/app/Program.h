// The program's objects in the order they are made at start, and kept until it ends.
#pragma once

#include <memory>

#include "MainForm.h"
#include "storage/OutPutLibrary.h"
#include "storage/Service.h"

struct TProgram {
    std::unique_ptr<TOutPutLibrary> Receiver;
    std::unique_ptr<TService> Service;
    std::unique_ptr<TMainForm> MainForm;

    ~TProgram();
};

// Loads the data receiver, opens the storage service (which clears the receiver) and makes the
// windows. Throws std::exception naming what is missing or broken: without its receiver or its
// tables the program must not run, since it would lose every result.
std::unique_ptr<TProgram> CreateProgram();
