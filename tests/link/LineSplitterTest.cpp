// Framing of the receive stream and its bound, fed directly without a port.
#include <gtest/gtest.h>

#include "link/LineSplitter.h"

namespace {

struct Fed {
    QStringList lines;
    std::vector<int64_t> episodes;
};

Fed FeedAll(TLineSplitter& s, const QList<QByteArray>& chunks) {
    Fed f;
    for (const QByteArray& c : chunks)
        s.Feed(c.constData(), c.size(), f.lines, f.episodes);
    return f;
}

} // namespace

TEST(LineSplitter, CutsAtCrLfOnly) {
    TLineSplitter s;
    const Fed f = FeedAll(s, {"A\rB\nC\r", "\n\r\nlast", "\r\n"});
    EXPECT_EQ(f.lines, QStringList({"A\rB\nC", "", "last"}));
    EXPECT_EQ(s.Pending(), 0);
}

TEST(LineSplitter, LongLineKeepsFirst255_BytesAsLatin1) {
    TLineSplitter s;
    const Fed f = FeedAll(s, {QByteArray(300, 'x') + "\r\n", "\xB0\xFF\r\n"});
    ASSERT_EQ(f.lines.size(), 2);
    EXPECT_EQ(f.lines[0], QString(255, QLatin1Char('x')));
    EXPECT_EQ(f.lines[1], QString::fromLatin1("\xB0\xFF"));
}

TEST(LineSplitter, PastTheBound_DropsToNextCrLfAndReportsOnce) {
    TLineSplitter s(100);
    // The overlong line arrives in pieces; its CR and LF come in separate pieces.
    const Fed f = FeedAll(
        s, {QByteArray(60, 'g'), QByteArray(60, 'g'), QByteArray(30, 'g') + "\r", "\nGOOD\r\n"});
    EXPECT_EQ(f.lines, QStringList({"GOOD"}));
    ASSERT_EQ(f.episodes.size(), 1u);
    EXPECT_EQ(f.episodes[0], 150);
    EXPECT_EQ(s.DroppedTotal(), 150);
    EXPECT_FALSE(s.Dropping());

    // A line over the bound that arrives whole is dropped the same way.
    const Fed g = FeedAll(s, {QByteArray(150, 'h') + "\r\nOK\r\n"});
    EXPECT_EQ(g.lines, QStringList({"OK"}));
    EXPECT_EQ(g.episodes, std::vector<int64_t>({150}));

    // A line at the bound is still delivered (cut to 255 characters).
    EXPECT_EQ(FeedAll(s, {QByteArray(100, 'k') + "\r\n"}).lines.size(), 1);
}

TEST(LineSplitter, LineAtTheBound_SameOutcomeWherever_TheReadEnds) {
    // The line's CR LF is framing, not part of the line: where the reads split it must not
    // decide whether the line is kept or dropped.
    const QByteArray atBound(100, 'b'), overBound(101, 'o');
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        QStringList lines;
        std::vector<int64_t> episodes;
    } cases[] = {
        {"whole", {atBound + "\r\nNEXT\r\n"}, {QString(atBound), "NEXT"}, {}},
        {"CR|LF", {atBound + "\r", "\nNEXT\r\n"}, {QString(atBound), "NEXT"}, {}},
        {"line|CRLF", {atBound, "\r\nNEXT\r\n"}, {QString(atBound), "NEXT"}, {}},
        {"over, CR|LF", {overBound + "\r", "\nNEXT\r\n"}, {"NEXT"}, {101}},
        {"over, line|CRLF", {overBound, "\r\nNEXT\r\n"}, {"NEXT"}, {101}},
    };
    for (const auto& c : cases) {
        TLineSplitter s(100);
        const Fed f = FeedAll(s, c.chunks);
        EXPECT_EQ(f.lines, c.lines) << c.name;
        EXPECT_EQ(f.episodes, c.episodes) << c.name;
        EXPECT_EQ(s.Pending(), 0) << c.name;
    }
}

TEST(LineSplitter, ClearForgetsUnfinishedLineAndOverflow) {
    TLineSplitter s(10);
    FeedAll(s, {"partial", QByteArray(20, 'z')});
    EXPECT_TRUE(s.Dropping());
    s.Clear();
    const Fed f = FeedAll(s, {"NEW\r\n"});
    EXPECT_EQ(f.lines, QStringList({"NEW"}));
    EXPECT_TRUE(f.episodes.empty());
}
