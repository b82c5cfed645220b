// Keeps the data-receiver password out of the settings file in the clear: it is sealed with
// a random key that belongs to the current user and lives in the user's configuration
// directory, readable by that user only.
#pragma once

#include <QString>

// The sealed text, recognisable by its prefix. Makes the key when there is none. Throws
// TSettingsError naming the key file when the key cannot be read or made.
QString SealPassword(const QString& plain);
// The password from the file's text. A text without the prefix is an older plain entry and is
// returned as it stands; a sealed text that cannot be opened (no key, another user's key,
// damage) gives the empty password and `ok` false. Never makes a key.
QString OpenPassword(const QString& stored, bool* ok = nullptr);
// The text to store for `plain` where the file holds `stored`: `stored` itself while it stands
// for the same password (so an unchanged password never needs the key), and also while it
// cannot be opened and `plain` is the empty password that loading gave for it; otherwise
// `plain` sealed. Throws TSettingsError naming the key file when a new password cannot be
// sealed.
QString StoredPassword(const QString& plain, const QString& stored);
// Where the key lives.
QString PasswordKeyFile();
// Redirects PasswordKeyFile() (tests only); an empty path restores the default.
void SetPasswordKeyFileForTests(const QString& path);
