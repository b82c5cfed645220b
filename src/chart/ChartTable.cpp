// Chart data table: array ownership, lookup and the list of bound charts.
#include "chart/ChartTable.h"

#include <algorithm>

TChartTable::~TChartTable() {
    ArgumentArray = nullptr;
    FArrays.Clear();
    const auto charts = std::move(FCharts);
    FCharts.clear();
    for (auto* chart : charts)
        chart->TableDestroyed(this);
}

TPointArray* TChartTable::AddArray(std::unique_ptr<TPointArray> array) {
    return FArrays.Add(std::move(array));
}

TPointArray* TChartTable::FindArray(int16_t number) const {
    for (const auto& a : FArrays)
        if (a->Number() == number)
            return a.get();
    return nullptr;
}

void TChartTable::SetAllCapacities(int n) {
    for (const auto& a : FArrays)
        a->SetCapacity(n);
}

void TChartTable::RefreshCharts() {
    for (auto* chart : std::vector(FCharts))
        chart->RepaintFields();
}

void TChartTable::RebindCharts() {
    for (auto* chart : std::vector(FCharts))
        chart->Rebind();
}

void TChartTable::AttachChart(TChartTableClient* chart) {
    if (chart && std::find(FCharts.begin(), FCharts.end(), chart) == FCharts.end())
        FCharts.push_back(chart);
}

void TChartTable::DetachChart(TChartTableClient* chart) {
    std::erase(FCharts, chart);
}
