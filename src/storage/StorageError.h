// The error raised by the storage service; its text names the file concerned and is shown to
// the operator as it stands.
#pragma once

#include "settings/AppError.h"

class TStorageError : public TAppError {
public:
    using TAppError::TAppError;
};
