// Readable failure messages for Qt strings: the shared ones.
#pragma once

#include "support/Printers.h"
