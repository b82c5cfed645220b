// The error raised by the link when the port cannot be opened or set up; its text is shown
// to the operator as it stands.
#pragma once

#include "settings/AppError.h"

class TLinkError : public TAppError {
public:
    using TAppError::TAppError;
};
