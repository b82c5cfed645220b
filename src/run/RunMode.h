// The measurement window's run flags: what a run drives, keeps and delivers.
#pragma once

#include <cstdint>

using TRunMode = uint16_t;

constexpr TRunMode rmViewOnly = 0x0001;
constexpr TRunMode rmSingle = 0x0002;
constexpr TRunMode rmCyclic = 0x0004;
constexpr TRunMode rmTestRun = 0x0008;
constexpr TRunMode rmCloseAfterCycle = 0x0010;
constexpr TRunMode rmCalibration = 0x0020;
constexpr TRunMode rmStore = 0x0040;
constexpr TRunMode rmDeliver = 0x0080;
constexpr TRunMode rmRepeatUntilStable = 0x0100;
// Any of these means the run drives the instrument.
constexpr TRunMode rmDrivesInstrument = rmSingle | rmCyclic | rmTestRun;

// The main window's operating modes, in the order of its mode list.
enum TOperatingMode { ModeCyclic, ModeSingle, ModeTest, ModeCalibration, ModeLastData };

// The run flags each operating mode sets; 0 for an unknown mode.
constexpr TRunMode RunModeFor(int mode) {
    switch (mode) {
    case ModeCyclic:
        return rmCyclic | rmStore | rmDeliver;
    case ModeSingle:
        return rmSingle | rmStore;
    case ModeTest:
        return rmTestRun | rmCloseAfterCycle | rmStore | rmDeliver;
    case ModeCalibration:
        return rmSingle;
    case ModeLastData:
        return rmViewOnly;
    default:
        return 0;
    }
}
