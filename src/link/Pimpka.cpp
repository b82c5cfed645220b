// Default handling of link reports for handlers that do not show them anywhere.
#include "Pimpka.h"

#include <QDebug>

TPimpka::~TPimpka() = default;

void TPimpka::LinkError(const QString& message) {
    qWarning().noquote() << message;
}

void TPimpka::LinkReopened(const QString& device) {
    qInfo().noquote() << "port reopened:" << device;
}
