// SPDX-License-Identifier: GPL-3.0-or-later
// The adaptive plan's decisions over the whole delay line (70,001 positions):
// the time of each decision (next position, prediction and trend, the point
// before a switch, taking the value),
// on a model curve like the simulated default laser. The rule: under 1 ms.
#include <QList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "measurement/AdaptivePlan.h"

int main() {
  auto curve = [](int position) {
    const double x = position - 30000;
    auto g = [](double dx, double w) { return std::exp(-4 * std::log(2.0) * dx * dx / (w * w)); };
    return g(x, 15) + 1e-3 * std::exp(-std::abs(x) / 48) + 5e-9 + 2e-5 * g(x + 198, 15) +
           3e-3 * g(x - 402, 15) + 9e-6 * g(x + 402, 15);
  };
  QList<int> grid;
  for (int p = 0; p <= 70000; ++p) grid << p;
  using Clock = std::chrono::steady_clock;
  const auto built = Clock::now();
  TAdaptivePlan plan(grid, true);
  const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - built).count();
  std::vector<double> ms;
  for (;;) {
    const auto start = Clock::now();
    const int p = plan.Next();
    if (p >= 0) {
      if (const std::optional<double> predicted = plan.Predict(p)) plan.Trend(p, *predicted);
      plan.Before(p);
      plan.Add(p, curve(p));
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (p < 0) break;
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  double total = 0;
  for (double v : ms) total += v;
  std::printf("plan over 70001 positions: built in %.3f ms, %zu decisions\n", buildMs, ms.size());
  std::printf("per decision: mean %.4f ms, median %.4f ms, 99.9 %% %.4f ms, max %.4f ms\n",
              total / ms.size(), sorted[sorted.size() / 2], sorted[sorted.size() * 999 / 1000],
              sorted.back());
  return sorted[sorted.size() * 999 / 1000] < 1.0 ? 0 : 1;
}
