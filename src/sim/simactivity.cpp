#include "sim/simactivity.h"

#include <algorithm>

namespace {

using TSpan = TSimActivity::TStretch;
using TSpans = std::vector<TSpan>;

// The stretches of the given lists cut to [fromNs, toNs), sorted and merged where they touch.
template <typename... Lists>
TSpans unionOf(qint64 fromNs, qint64 toNs, const Lists&... lists)
{
    TSpans all;
    auto take = [&](const TSpans& list) {
        for (const TSpan& s : list) {
            const qint64 a = std::max(s.from, fromNs), b = std::min(s.to, toNs);
            if (a < b)
                all.push_back({a, b});
        }
    };
    (take(lists), ...);
    std::sort(all.begin(), all.end(), [](const TSpan& x, const TSpan& y) { return x.from < y.from; });
    TSpans merged;
    for (const TSpan& s : all) {
        if (!merged.empty() && s.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, s.to);
        else
            merged.push_back(s);
    }
    return merged;
}

qint64 measure(const TSpans& spans)
{
    qint64 sum = 0;
    for (const TSpan& s : spans)
        sum += s.to - s.from;
    return sum;
}

} // namespace

void TSimActivity::add(Kind kind, qint64 fromNs, qint64 toNs)
{
    if (toNs <= fromNs)
        return;
    std::vector<TStretch>& list = kind == Kind::Line ? line : kind == Kind::Latency ? latency : work;
    list.push_back({fromNs, toNs});
}

TSimActivity::TFigures TSimActivity::figures(qint64 fromNs, qint64 toNs) const
{
    TFigures f;
    const qint64 lineOnly = measure(unionOf(fromNs, toNs, line));
    const qint64 lineOrHeld = measure(unionOf(fromNs, toNs, line, latency));
    f.lineNs = lineOnly;
    f.latencyNs = lineOrHeld - lineOnly;
    f.exposedWorkNs = measure(unionOf(fromNs, toNs, line, latency, work)) - lineOrHeld;
    for (const TSpan& s : work)
        f.workNs += std::max<qint64>(0, std::min(s.to, toNs) - std::max(s.from, fromNs));
    return f;
}
