// Layout arithmetic of the chart and its plot boxes: where fields, splitters and mark
// labels go. Plain functions so that the rules are testable without widgets.
#pragma once

#include "chart/ReperMark.h"

#include <vector>

inline constexpr int MinFieldExtent = 40;

struct TFieldSpan {
    int Start = 0; // along the stacking direction
    int Extent = 0;
    int SplitterStart = 0; // the splitter after the field (fields but the first)
    int SplitterExtent = 0;
};

struct TFieldLayout {
    int Grow = 0;                  // > 0: the chart is that much too small; no spans are given
    std::vector<TFieldSpan> Spans; // index = field index
};

// Fields 1..n-1 are stacked from start in list order, each followed by its splitter; field 0
// fills the rest up to end. room is the length available to fields, splitters and the main
// scale; mainExtent the main scale's thickness (0 when hidden). sizes are the fields' current
// extents, used unless byShares. squeeze lays the fields out even when they do not fit
// (the parent fixes the size), instead of asking to grow.
TFieldLayout LayoutFields(int start, int end, int room, int mainExtent, int splitterSize,
                          const std::vector<double>& shares, const std::vector<int>& sizes,
                          bool byShares, bool squeeze = false);
// What n fields share between them: room less the splitters and the main scale. A field's
// share is its extent over this, so that laying out by shares gives the same extents back.
int ShareRoom(int room, int mainExtent, int splitterSize, int n);
// How far a splitter moves for a requested delta between the field before it (extent
// before) and the one after it (extent after): neither is made smaller than
// MinFieldExtent, and one already smaller is not made smaller still.
int SplitterDelta(int requested, int before, int after);

struct TMarkLabel {
    int X = 0;
    int Y = 0;
    int TextWidth = 0;
};
// Label rectangles for marks sorted by X then Y, with text height h: above right of the
// point, pushed below a label of the same X and right of any label it would overlap.
std::vector<TRect> PlaceMarkLabels(const std::vector<TMarkLabel>& marks, int h);
