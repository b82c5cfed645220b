#include "storage/Log.h"

Q_LOGGING_CATEGORY(lcStorage, "kestrola.storage", QtInfoMsg)
