// Keeps the data-receiver password out of the settings file in the clear: it is sealed with
// a random key that belongs to the current user and lives in the user's configuration
// directory, readable by that user only.
#pragma once

#include <QString>

// The sealed text, recognisable by its prefix.
QString SealPassword(const QString& plain);
// The password from the file's text. A text without the prefix is an older plain entry and is
// returned as it stands; a sealed text that cannot be opened (another user's key, damage)
// gives the empty password and `ok` false.
QString OpenPassword(const QString& stored, bool* ok = nullptr);
// Where the key lives (tests redirect the configuration directory).
QString PasswordKeyFile();
