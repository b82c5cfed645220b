// The receiver library's logging category for its parts fuzzed outside the library; quiet, so
// the fuzzer's output stays readable.
#include "output/Log.h"

Q_LOGGING_CATEGORY(lcOutPut, "kestrola.output", QtFatalMsg)
