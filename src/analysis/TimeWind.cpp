// Time windows, peak measurement and concentration; see TimeWind.h.
#include "TimeWind.h"

#include <algorithm>
#include <cmath>

TTimeWind::TTimeWind(const TTimeWindowRec& Rec) {
    Assign(Rec);
}

void TTimeWind::Assign(const TTimeWindowRec& Rec) {
    // Kinds 0..7: bit 0 sloped baseline, bit 1 integral signal, bit 2 channel II. Anything
    // else is measured as the last kind.
    const int32_t kind = (Rec.Channel >= 0 && Rec.Channel <= 7) ? Rec.Channel : 7;
    Group = (kind & 4) ? 2 : 1;
    IsReal = (kind & 2) ? 0 : 1;
    WithOffset = (kind & 1) ? 1 : 0;
    WStart = Rec.WStart;
    WStop = Rec.WStop;
}

int32_t TTimeWind::LeftLimit() const {
    if (!List)
        return WStart;
    int32_t a = List->RelaxLimit;
    for (int32_t i = 0; i < List->Count(); ++i) {
        const TTimeWind* w = List->Items(i);
        if (w->WStop > a && w->WStop < WStart && w != this && w->Group == Group)
            a = w->WStop;
    }
    return std::min(WStart, a);
}

int32_t TTimeWind::RightLimit() const {
    if (!List)
        return WStop;
    int32_t a = List->CycleLimit;
    for (int32_t i = 0; i < List->Count(); ++i) {
        const TTimeWind* w = List->Items(i);
        if (w->WStart < a && w->WStart > WStop && w != this && w->Group == Group)
            a = w->WStart;
    }
    return std::max(WStop, a);
}

namespace {
// The time the detector's cycle has reached, in the same extended precision as the indices,
// so that a passed window's end never indexes beyond Len.
long double Reached(const TDetector& d) {
    return static_cast<long double>(d.Len) * static_cast<long double>(d.Period);
}
} // namespace

bool TTimeWind::IsPassed(const TDetector& Detector) const {
    return static_cast<long double>(WStop) <= Reached(Detector);
}

int64_t SampleIndex(int32_t Time, double Period) {
    const long double q = static_cast<long double>(Time) / static_cast<long double>(Period);
    if (std::isnan(q))
        return 0;
    // Beyond any buffer either way; keeps the conversion defined.
    constexpr long double Far = 1e15L;
    return static_cast<int64_t>(std::clamp(q, -Far, Far));
}

double TTimeWind::Measure(const TDetector& Detector) const {
    return MeasurePeak(Detector).Height;
}

TPeak TTimeWind::MeasurePeak(const TDetector& Detector) const {
    const int64_t len =
        std::min<int64_t>(Detector.Len, static_cast<int64_t>(Detector.Points.size()));
    if (len <= 0 || !(Detector.Period > 0))
        return {};
    const double T = Detector.Period;
    // Only stored samples are read: an index past the newest one (a cycle that ended exactly
    // at the window's end) falls back to the newest.
    auto at = [len](int64_t i) { return std::clamp<int64_t>(i, 0, len - 1); };
    auto v = [&](int64_t j) {
        const TSamplePoint& p = Detector.Points[static_cast<size_t>(j)];
        return IsReal == 1 ? p.Real : p.Integral;
    };
    const int64_t iStart = at(SampleIndex(WStart, T));
    const int64_t iStop = at(SampleIndex(WStop, T));

    int64_t iL = at(SampleIndex(LeftLimit(), T));
    double vL = v(iL);
    for (int64_t j = iL; j <= iStart; ++j)
        if (v(j) < vL) {
            iL = j;
            vL = v(j);
        }

    int64_t iR = iStop;
    double vR = v(iR);
    const int32_t U = RightLimit();
    const int64_t iU =
        static_cast<long double>(U) < Reached(Detector) ? std::min(SampleIndex(U, T), len) : len;
    for (int64_t j = iStop; j < iU; ++j)
        if (v(j) < vR) {
            iR = j;
            vR = v(j);
        }

    double base = 0.0;
    double slope = 0.0;
    if (WithOffset == 0) {
        base = (vL + vR) / 2;
    } else {
        base = vL;
        if (iR != iL) {
            slope = (vR - vL) / static_cast<double>(iR - iL);
            if (!std::isfinite(slope))
                slope = 0.0;
        }
    }

    // The height keeps its own order of operations: stored heights must come out bit for bit.
    const auto above = [&](int64_t j) { return v(j) - base - static_cast<double>(j - iL) * slope; };
    const auto baseAt = [&](int64_t j) { return base + static_cast<double>(j - iL) * slope; };
    TPeak peak{above(iStart), iStart, iStart, iStop, baseAt(iStart), baseAt(iStop)};
    for (int64_t j = iStart; j <= iStop; ++j) {
        const double d = above(j);
        if (d >= peak.Height) {
            peak.Height = d;
            peak.Apex = j;
        }
    }
    return peak;
}

void TTimeWindList::Clear() {
    items_.clear();
}

TTimeWind* TTimeWindList::Add(std::unique_ptr<TTimeWind> Wind) {
    if (!Wind)
        return nullptr;
    Wind->List = this;
    items_.push_back(std::move(Wind));
    return items_.back().get();
}

void TTimeWindList::Delete(int32_t i) {
    if (i >= 0 && i < Count())
        items_.erase(items_.begin() + i);
}

double Concentration(int32_t N, const std::array<TCalibrPart, MaxCalibrParts>& Parts, double X) {
    N = std::clamp(N, 1, MaxCalibrParts);
    int32_t sel = N - 1;
    int32_t best = Parts[sel].RightSide;
    for (int32_t k = 0; k < N; ++k)
        if (Parts[k].RightSide > best) {
            sel = k;
            best = Parts[k].RightSide;
        }
    for (int32_t k = 0; k < N; ++k)
        if (static_cast<double>(Parts[k].RightSide) > X && Parts[k].RightSide < best) {
            sel = k;
            best = Parts[k].RightSide;
        }
    const double c = X * Parts[sel].A + Parts[sel].B;
    return std::isfinite(c) ? c : 0.0;
}
