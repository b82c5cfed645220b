// Field and mark-label placement.
#include "chart/ChartLayout.h"

#include "chart/ScaleMath.h"

#include <algorithm>

TFieldLayout LayoutFields(int start, int end, int room, int mainExtent, int splitterSize,
                          const std::vector<double>& shares, const std::vector<int>& sizes,
                          bool byShares, bool squeeze) {
    TFieldLayout layout;
    const int n = static_cast<int>(shares.size());
    if (n == 0)
        return layout;
    const int reserve = (n - 1) * splitterSize + mainExtent;
    const int need = MinFieldExtent * n + reserve;
    if (need > room && !squeeze) {
        layout.Grow = need - room;
        return layout;
    }
    const int share = ShareRoom(room, mainExtent, splitterSize, n);
    // When squeezed, each field gets an equal part of what is left, at most 40.
    const int floor = need > room ? std::max(0, share / n) : MinFieldExtent;
    layout.Spans.resize(static_cast<size_t>(n));
    int pos = start;
    for (int i = 1; i < n; ++i) {
        int h = byShares ? RoundEven(shares[static_cast<size_t>(i)] * share)
                         : sizes[static_cast<size_t>(i)];
        h = need > room ? floor : std::max(h, MinFieldExtent);
        auto& s = layout.Spans[static_cast<size_t>(i)];
        s.Start = pos;
        s.Extent = h;
        pos += h;
        s.SplitterStart = pos;
        s.SplitterExtent = splitterSize;
        pos += splitterSize;
    }
    layout.Spans[0].Start = pos;
    layout.Spans[0].Extent = std::max(0, end - pos);
    return layout;
}

int ShareRoom(int room, int mainExtent, int splitterSize, int n) {
    return room - std::max(0, n - 1) * splitterSize - mainExtent;
}

int SplitterDelta(int requested, int before, int after) {
    const int lowest = std::min(0, MinFieldExtent - before);
    const int highest = std::max(0, after - MinFieldExtent);
    return std::clamp(requested, lowest, highest);
}

std::vector<TRect> PlaceMarkLabels(const std::vector<TMarkLabel>& marks, int h) {
    std::vector<TRect> rects;
    rects.reserve(marks.size());
    for (size_t k = 0; k < marks.size(); ++k) {
        const auto& m = marks[k];
        TRect r;
        r.Left = m.X + 10;
        r.Top = m.Y - h - 11;
        r.Right = r.Left + m.TextWidth + 4;
        r.Bottom = r.Top + h + 4;
        if (k > 0) {
            const TRect& prev = rects.back();
            if (m.X == marks[k - 1].X && r.Top < prev.Bottom) {
                const int height = r.Height();
                r.Top = prev.Bottom + 1;
                r.Bottom = r.Top + height;
            }
            // Push right past any earlier label it overlaps, checking again from the start;
            // each push moves right past a label, so this ends.
            for (size_t j = 0; j < rects.size();) {
                if (r.Intersects(rects[j])) {
                    const int width = r.Width();
                    r.Left = rects[j].Right + 1;
                    r.Right = r.Left + width;
                    j = 0;
                } else {
                    ++j;
                }
            }
        }
        rects.push_back(r);
    }
    return rects;
}
