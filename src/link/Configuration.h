// The configuration sequence that sets the instrument up for a run, and the short pause
// between its commands.
#pragma once

#include <QString>
#include <functional>

#include "link/Protocol.h"
#include "settings/HromoData.h"

using TCommandSink = std::function<void(const QString&)>;

// Process pending GUI events, then sleep 20 ms.
void Pause();

// Sends, through send, the configuration sequence for the settings and the cycle mode, with
// pause between the commands as the instrument expects: empty, STOP, empty, the four
// triggers, the cycle command, both converter commands each followed by an empty command,
// and START unless the mode is the test run (the instrument then starts the cycle itself).
// The caller starts its link watchdog first.
void SendConfiguration(const THromoData& d, TCycleMode mode, const TCommandSink& send,
                       const std::function<void()>& pause = Pause);
