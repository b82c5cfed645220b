// Series: which value array of a table a curve draws, its marks, and its drawing against
// two scales. Drawing goes through TSeriesCanvas so that this stays free of widgets; the
// chart control supplies a painter-backed canvas.
#pragma once

#include "chart/ClassList.h"
#include "chart/ReperMark.h"
#include "chart/ScaleMath.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TChartTable;
class TPointArray;
class TSeries;
class TScale;

using TSeriesEvent = std::function<void(TSeries* sender)>;

// Where a series draws: the plot box.
class TSeriesCanvas {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // One polyline in the colour 0x00BBGGRR.
    virtual void Polyline(const TPoint* points, int count, uint32_t color) = 0;

protected:
    ~TSeriesCanvas() = default;
};

// What bringing a series' drawn points up to its data changed.
struct TSeriesChange {
    enum TKind : uint8_t {
        None,     // nothing
        Appended, // new points at the end: only the stretch From..To changed
        All,      // anything may have changed: draw everything again
    };
    TKind Kind = None;
    // Pixels along the argument axis, both ends included.
    int From = 0;
    int To = -1;
};

inline constexpr int MaxMarks = 10;
inline constexpr int MarkNearPixels = 7;

class TSeries {
public:
    TSeries(TChartTable* table, int16_t arrayNumber);
    virtual ~TSeries() = default;
    TSeries(const TSeries&) = delete;
    TSeries& operator=(const TSeries&) = delete;

    virtual void AssignSeries(const TSeries& source) = 0;
    virtual void Bind();
    virtual TReperMark* AddMark(int x, int y, bool nearOnly, const TScaleMath& argumentScale,
                                const TScaleMath& valueScale);
    virtual void Draw(TSeriesCanvas& canvas, const TScaleMath& argumentScale,
                      const TScaleMath& valueScale) = 0;
    virtual void DrawUnder(TSeriesCanvas&, const TScaleMath&, const TScaleMath&) {}
    // Brings what the series draws up to its arrays and scales, and says what changed. A
    // series that cannot tell says everything did.
    virtual TSeriesChange Update(const TScaleMath&, const TScaleMath&) {
        return {TSeriesChange::All};
    }
    // Draws the part of the series that lies over the stretch from..to along the argument
    // axis, after Update; the caller clips to that stretch.
    virtual void DrawRange(TSeriesCanvas&, const TScaleMath&, int, int) {}
    // Forgets what Update kept: the next one starts from the arrays again.
    virtual void Forget() {}
    // Every mark gets its pixel position from the scales again.
    virtual void PlaceMarks(const TScaleMath& argumentScale, const TScaleMath& valueScale);
    // A new series of the same class on the given table and array, not yet assigned.
    virtual std::unique_ptr<TSeries> NewLike(TChartTable* table, int16_t arrayNumber) const = 0;

    void SetCaption(const QString& text);
    const QString& Caption() const { return caption_; }
    int16_t ArrayNumber() const { return arrayNumber_; }
    TChartTable* Table() const { return table_; }
    // The table is gone: forget it and its arrays.
    void Unbind();

    TPointArray* ValueArray = nullptr;
    TPointArray* ArgumentArray = nullptr;
    TScale* Scale = nullptr; // set by the scale's AddSeries
    bool Visible = true;
    TClassList<TReperMark> Marks;
    QString MarkFormat;
    TSeriesEvent OnChange;

protected:
    void Changed() {
        if (OnChange)
            OnChange(this);
    }

private:
    TChartTable* table_;
    const int16_t arrayNumber_;
    QString caption_;
};

class TLineSeries : public TSeries {
public:
    TLineSeries(TChartTable* table, int16_t arrayNumber, uint32_t colour);

    void AssignSeries(const TSeries& source) override;
    TReperMark* AddMark(int x, int y, bool nearOnly, const TScaleMath& argumentScale,
                        const TScaleMath& valueScale) override;
    void Draw(TSeriesCanvas& canvas, const TScaleMath& argumentScale,
              const TScaleMath& valueScale) override;
    std::unique_ptr<TSeries> NewLike(TChartTable* table, int16_t arrayNumber) const override;
    TSeriesChange Update(const TScaleMath& argumentScale, const TScaleMath& valueScale) override;
    void DrawRange(TSeriesCanvas& canvas, const TScaleMath& argumentScale, int from,
                   int to) override;
    void Forget() override { reducedValid_ = false; }

    void SetColor(uint32_t colour);
    uint32_t Color() const { return color_; }
    const std::vector<TPoint>& PointBuffer() const { return pointBuffer_; }
    // The points the series draws, a gap in the data marked by a point at PixelFailure.
    const std::vector<TPoint>& DrawnPoints() const { return reduced_; }

    // Draw at most the first, lowest, highest and last point of each pixel column along
    // the argument axis: the picture is the same and the cost stops growing with the number
    // of points. The columns are kept as points arrive, so a new point costs one column.
    static inline bool ReduceByColumn = true;
    // Find the columns of a full repaint from the arrays' index of extremes instead of
    // walking every point (off only to compare the two).
    static inline bool ColumnsFromIndex = true;
    // The index pays where columns are dense; with fewer points than this to a pixel column
    // along the argument axis, walking them is cheaper (measured at 16384 points: 11 to a
    // column walked faster, 50 to a column took the index's way in 60 % of the time).
    static inline int IndexFromPointsPerColumn = 16;

private:
    // The run of consecutive points that share one pixel column along the argument axis,
    // by index into the arrays; a gap (a value that is not a number) when First < 0.
    struct TColumn {
        int First, Lo, Hi, Last;
        int Along;
        double LoValue, HiValue;
        int PointStart; // where its points begin in reduced_
        // Point i, of order value o, joins the column's extremes (the earliest keeps a tie).
        void Take(int i, double o) {
            if (o < LoValue) {
                Lo = i;
                LoValue = o;
            }
            if (o > HiValue) {
                Hi = i;
                HiValue = o;
            }
        }
    };
    void walkAll(const TScaleMath& argumentScale, int n);
    // The columns of the first n points from the arrays' index of extremes, a few lookups per
    // column instead of one per point; false where that does not hold.
    bool buildColumns(const TScaleMath& argumentScale, int n);
    int extend(const TScaleMath& argumentScale, int from, int n, const int* along);
    void placePoints(const TScaleMath& valueScale, size_t fromColumn, bool vertical);
    double orderValue(double v) const { return logOrder_ && v <= 0 ? logMin_ : v; }
    void drawAllPoints(TSeriesCanvas& canvas, const TScaleMath& argumentScale,
                       const TScaleMath& valueScale);

    uint32_t color_;
    std::vector<TPoint> pointBuffer_;
    std::vector<TPoint> reduced_;
    std::vector<TColumn> columns_;
    // What columns_ and reduced_ were made from.
    bool reducedValid_ = false;
    const TPointArray* reducedValues_ = nullptr;
    const TPointArray* reducedArguments_ = nullptr;
    uint64_t valueRevision_ = 0, argumentRevision_ = 0;
    int reducedCount_ = 0;
    TScaleKey argumentKey_, valueKey_;
    // On a log scale values up to 0 land where Min does, so they order as Min.
    bool logOrder_ = false;
    double logMin_ = 0;
    // Every point lies at or after the one before it along the argument axis.
    bool monotonic_ = true;
};

// Keeps, for each run of consecutive points sharing one coordinate along the argument
// axis (x when argumentIsX), the first, the extreme and the last points in their order.
void ReduceByColumns(const TPoint* points, int count, bool argumentIsX, std::vector<TPoint>& out);
