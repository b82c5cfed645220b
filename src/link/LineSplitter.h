// Cuts the bytes read from the port into CR LF lines, keeping at most a fixed number of
// bytes of an unfinished line (its CR LF is framing and does not count). Past that bound the
// rest of the line, up to its CR LF, is dropped and counted, so a stream that never sends
// CR LF cannot exhaust memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class TLineSplitter {
public:
    static constexpr qsizetype MaxLineLength = 255; // longer lines keep their first 255
    static constexpr qsizetype DefaultBound = 64 * 1024;

    explicit TLineSplitter(qsizetype bound = DefaultBound) : bound_(bound) {}

    // Appends the bytes, appends each complete line to lines (without its CR LF, cut to
    // MaxLineLength characters, bytes taken as Latin-1) and, for every overflow episode that
    // ended in these bytes, appends the number of bytes it dropped to finishedEpisodes.
    void Feed(const char* data, qsizetype size, QStringList& lines,
              std::vector<int64_t>& finishedEpisodes);
    // Forgets the unfinished line and any overflow in progress.
    void Clear();

    qsizetype Pending() const { return buffer_.size(); }
    bool Dropping() const { return dropping_; }
    int64_t DroppedTotal() const { return droppedTotal_; }

private:
    qsizetype bound_;
    QByteArray buffer_;
    bool dropping_ = false;
    int64_t episode_ = 0; // bytes dropped in the running overflow episode
    int64_t droppedTotal_ = 0;
};
