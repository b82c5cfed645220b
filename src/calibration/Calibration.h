// Building a component's piecewise-linear calibration from its calibration points: each part
// joins two neighbouring points (sorted by code) and is used for heights up to the code of
// its right point.
#pragma once

#include <QLocale>
#include <QString>
#include <optional>
#include <vector>

#include "settings/HromoData.h"

// One calibration point: the peak height in ADC codes (read as a real number X and as an
// integer R) and the concentration Y.
struct TCalibrPoint {
    double X = 0;
    double Y = 0;
    int32_t R = 0;
};

// Reads one point from its code and value texts: the code a 32-bit integer, the value a
// decimal number in any form the dialogs take (ReadDecimal). Empty when either does not read.
std::optional<TCalibrPoint> ReadCalibrPoint(const QString& Code, const QString& Value,
                                            const QLocale& Locale = QLocale());

struct TCalibrBuild {
    bool Ok = false;
    QString Reason;                 // why it was rejected (internal, not shown as is)
    std::vector<TCalibrPart> Parts; // points - 1 parts when Ok
};

// The parts of one component from its points, in any order. Rejected when fewer than two
// points are given, two points share a code, or a part's slope is not positive and finite.
TCalibrBuild BuildCalibration(std::vector<TCalibrPoint> Points);

// Installs the built parts (one vector per component slot from 0, all of one length P - 1,
// at most MaxCalibrParts) into the record: Calibr, CalibrCount and CalibrTime. Returns false
// and changes nothing when the sizes do not fit.
bool InstallCalibration(THromoData& Data, const std::vector<std::vector<TCalibrPart>>& Parts,
                        TDateTime Time);
