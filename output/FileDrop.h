// Writing files so that a reader never sees half of one and a power cut never loses one that
// was reported written.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Writes `bytes` under a hidden temporary name in `dir`, syncs it, renames it to
// kestrola-<yyyyMMdd-HHmmss-zzz>-<n>.json (never over a file already there) and syncs the
// directory. `seq` numbers the files of one process. False, with a logged reason, on failure.
bool DropFile(const QString& dir, const QByteArray& bytes, const QDateTime& now,
              unsigned long long& seq);

// Replaces `path` whole with `bytes` (temporary file, sync, rename, sync of the directory).
bool ReplaceFile(const QString& path, const QByteArray& bytes);
