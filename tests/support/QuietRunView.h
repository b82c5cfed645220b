// A run's window that shows nothing, answers "wait for the cycle" and has no warning up, for
// tests, benchmarks and fuzzing that look at one or two of its parts: derive and override those.
#pragma once

#include "run/RunServices.h"

struct TQuietRunView : IRunView {
    void AppendHistory(const QString&) override {}
    void SetResults(const QStringList&) override {}
    void AppendResult(const QString&) override {}
    void ShowLabel(TRunLabel, bool) override {}
    void SetOkButton(bool, bool) override {}
    void SetVoltageText(const QString&) override {}
    void EchoLine(const QString&) override {}
    void ShowThermostat(const QString*, const QString*) override {}
    void FillComponentList() override {}
    void PrepareRunAxes(const THromoData&) override {}
    bool TrackingOn() const override { return false; }
    void TrackSignal(double, double) override {}
    void SetupCompositionChart(const THromoData&) override {}
    void FollowComposition(double) override {}
    void ShowPowerUp() override {}
    void ShowLinkLost() override {}
    bool WarningVisible() const override { return false; }
    TCloseAnswer AskWaitForCycle() override { return TCloseAnswer::Yes; }
    void CloseWithOk() override {}
    void Beep() override {}
    void ProcessEvents() override {}
    void Repaint() override {}
};
