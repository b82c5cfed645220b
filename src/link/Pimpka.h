// The receiver of the link's lines: a list of text lines that the link thread fills and the
// GUI thread drains inside the link's synchronous call.
#pragma once

#include <QString>
#include <QStringList>

class TPimpka {
public:
    virtual ~TPimpka();

    // Drain the list and act on each line; always called on the GUI thread.
    virtual void ProcessLines() = 0;
    // A second entry point for the same work.
    virtual void ProcessPending() = 0;
    // Called on the GUI thread when the link has something to report that is not a line: a
    // failure raised by ProcessLines, bytes dropped at the receive bound. The link goes on.
    virtual void LinkError(const QString& message);
    // Called on the GUI thread when the port, lost while the link ran (a USB adapter pulled,
    // the device gone), could be opened again under the same name `device`. Whatever was on its
    // way when it went is lost; the instrument may have been restarted meanwhile.
    virtual void LinkReopened(const QString& device);

    void Add(const QString& line) { lines_.append(line); }
    int Count() const { return static_cast<int>(lines_.size()); }
    const QString& First() const { return lines_.first(); }
    void DeleteFirst() { lines_.removeFirst(); }
    QString TakeFirst() { return lines_.takeFirst(); }
    void Clear() { lines_.clear(); }

private:
    QStringList lines_;
};
