// The library's logging category (kestrola.output): warnings on by default, debug lines
// switched on with QT_LOGGING_RULES.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOutPut)
