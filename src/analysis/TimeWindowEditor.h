// The time-window editor as the windows that open it see it: the settings dialog, the
// measurement window during a run and the cycle viewer. It lives with the analysis that owns
// the windows, below every caller, so that no caller reaches up a layer for it.
#pragma once

#include <array>

#include "settings/HromoData.h"

// Edits the 16 window records in place; true on OK, and the records unchanged otherwise.
class ITimeWindowEditor {
public:
    virtual ~ITimeWindowEditor() = default;
    virtual bool Edit(std::array<TTimeWindowRec, MaxComponents>& records, int count) = 0;
};
