// One delivered cycle as the JSON document that the file drop writes and MQTT publishes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

using TComposition = std::vector<std::pair<int, double>>; // component number, concentration

// {"components":[{"concentration":12.345,"number":1}],"cycle":"<id>","time":"<ISO 8601>"}
// A concentration that is not a finite number is null (JSON has no NaN).
QByteArray CycleDocument(const QDateTime& time, const QString& cycleId, const TComposition& values);
