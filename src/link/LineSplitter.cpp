// Line framing of the receive stream.
#include "LineSplitter.h"

#include <algorithm>

void TLineSplitter::Feed(const char* data, qsizetype size, QStringList& lines,
                         std::vector<int64_t>& finishedEpisodes) {
    buffer_.append(data, size);
    const char* base = buffer_.constData();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype end = buffer_.indexOf("\r\n", pos);
        if (end < 0)
            break;
        const qsizetype len = end - pos;
        if (dropping_) {
            // The tail of an overlong line: its end closes the episode.
            episode_ += len;
            droppedTotal_ += len;
            finishedEpisodes.push_back(episode_);
            dropping_ = false;
            episode_ = 0;
        } else if (len > bound_) {
            droppedTotal_ += len;
            finishedEpisodes.push_back(len);
        } else {
            lines.append(QString::fromLatin1(base + pos, std::min(len, MaxLineLength)));
        }
        pos = end + 2;
    }
    if (pos > 0)
        buffer_.remove(0, pos);

    // A trailing CR may be the first half of the line's CR LF: it is framing, not line, so
    // it does not count against the bound (else where a read ends would decide whether a
    // line of exactly the bound is kept). It is kept for the LF to find.
    const bool keepCr = buffer_.endsWith('\r');
    if (!dropping_ && buffer_.size() - (keepCr ? 1 : 0) <= bound_)
        return;
    // Over the bound (or already dropping): drop what is held.
    dropping_ = true;
    const qsizetype drop = buffer_.size() - (keepCr ? 1 : 0);
    episode_ += drop;
    droppedTotal_ += drop;
    buffer_ = keepCr ? QByteArray(1, '\r') : QByteArray();
}

void TLineSplitter::Clear() {
    buffer_.clear();
    dropping_ = false;
    episode_ = 0;
}
