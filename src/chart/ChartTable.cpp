// Chart data table: array ownership, lookup and the list of bound charts.
#include "chart/ChartTable.h"

#include <algorithm>

TChartTable::~TChartTable() {
    ArgumentArray = nullptr;
    arrays_.Clear();
    const auto charts = std::move(charts_);
    charts_.clear();
    for (auto* chart : charts)
        chart->TableDestroyed(this);
}

TPointArray* TChartTable::AddArray(std::unique_ptr<TPointArray> array) {
    return arrays_.Add(std::move(array));
}

TPointArray* TChartTable::FindArray(int16_t number) const {
    for (const auto& a : arrays_)
        if (a->Number() == number)
            return a.get();
    return nullptr;
}

void TChartTable::SetAllCapacities(int n) {
    for (const auto& a : arrays_)
        a->SetCapacity(n);
}

void TChartTable::RefreshCharts() {
    for (auto* chart : std::vector(charts_))
        chart->RepaintFields();
}

void TChartTable::RebindCharts() {
    for (auto* chart : std::vector(charts_))
        chart->Rebind();
}

void TChartTable::AttachChart(TChartTableClient* chart) {
    if (chart && std::find(charts_.begin(), charts_.end(), chart) == charts_.end())
        charts_.push_back(chart);
}

void TChartTable::DetachChart(TChartTableClient* chart) {
    std::erase(charts_, chart);
}
