// The error raised by settings operations; its text is shown to the operator as it stands.
#pragma once

#include "AppError.h"

class TSettingsError : public TAppError {
public:
    using TAppError::TAppError;
};
