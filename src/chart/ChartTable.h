// The chart data table: numbered point arrays shared by the charts that draw from it.
#pragma once

#include "chart/ClassList.h"
#include "chart/PointArray.h"

#include <cstdint>
#include <vector>

class TChartTable;

// What a table needs of a chart bound to it; the chart control implements it.
class TChartTableClient {
public:
    virtual void RepaintFields() = 0;
    virtual void Rebind() = 0;
    // The table is going away: forget it without detaching (it is being destroyed).
    virtual void TableDestroyed(TChartTable* table) = 0;

protected:
    ~TChartTableClient() = default;
};

class TChartTable {
public:
    TChartTable() = default;
    ~TChartTable();
    TChartTable(const TChartTable&) = delete;
    TChartTable& operator=(const TChartTable&) = delete;

    // The table owns the array from now on; duplicate numbers are allowed.
    TPointArray* AddArray(std::unique_ptr<TPointArray> array);
    TPointArray* AddArray(int16_t number) {
        return AddArray(std::make_unique<TPointArray>(number));
    }
    // The first array with that number, or none.
    TPointArray* FindArray(int16_t number) const;
    int ArrayCount() const { return arrays_.Count(); }
    TPointArray* Arrays(int index) const { return arrays_.Items(index); }
    void SetAllCapacities(int n);

    void RefreshCharts();
    void RebindCharts();
    void AttachChart(TChartTableClient* chart);
    void DetachChart(TChartTableClient* chart);
    int ChartCount() const { return static_cast<int>(charts_.size()); }

    // The array holding the argument of every point; set by the owner after adding arrays.
    TPointArray* ArgumentArray = nullptr;

private:
    TClassList<TPointArray> arrays_;
    std::vector<TChartTableClient*> charts_;
};
