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

    void SetColor(uint32_t colour);
    uint32_t Color() const { return color_; }
    const std::vector<TPoint>& PointBuffer() const { return pointBuffer_; }
    // The points the last Draw handed to the canvas.
    const std::vector<TPoint>& DrawnPoints() const { return reduced_; }

    // Draw at most the first, lowest, highest and last point of each pixel column along
    // the argument axis when there are more points than columns: the picture is the same
    // and the cost stops growing with the number of points.
    static inline bool ReduceByColumn = true;

private:
    uint32_t color_;
    std::vector<TPoint> pointBuffer_;
    std::vector<TPoint> reduced_;
};

// Keeps, for each run of consecutive points sharing one coordinate along the argument
// axis (x when argumentIsX), the first, the extreme and the last points in their order.
void ReduceByColumns(const TPoint* points, int count, bool argumentIsX, std::vector<TPoint>& out);
