#pragma once
// A crossbar of the tests: pins with physical types and related pins,
// a routing table, routes it refuses, pin queries that fail, and the
// crossbars fed into its inputs. Every route asked is recorded.
#include <QString>
#include <QStringList>
#include <map>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "capture/video/crossbar.h"

// Texts and lists print as text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (const QString& s : list) *os << " \"" << s.toStdString() << '"';
  *os << " }";
}

namespace endo::capture::test {

struct FakePin {
  int type = 0;
  int related = -1;
};

class FakeCrossbar : public IAMCrossbar {
 public:
  FakeCrossbar(std::vector<FakePin> inputs, std::vector<FakePin> outputs)
      : inputs_(std::move(inputs)), outputs_(std::move(outputs)), routed_(outputs_.size(), -1) {}

  std::vector<std::pair<int, int>> routes;  // (output, input) of every Route call
  std::set<int> failingInputQueries;
  std::set<std::pair<int, int>> refused;  // (output, input) that CanRoute and Route refuse
  bool countsFail = false;
  std::map<int, std::pair<IAMCrossbar*, int>> upstream;  // input -> crossbar and its output

  int RoutedTo(int output) const { return routed_[static_cast<size_t>(output)]; }
  void SetRouted(int output, int input) { routed_[static_cast<size_t>(output)] = input; }

  bool get_PinCounts(int& outputs, int& inputs) override {
    if (countsFail) return false;
    outputs = static_cast<int>(outputs_.size());
    inputs = static_cast<int>(inputs_.size());
    return true;
  }
  bool get_CrossbarPinInfo(bool isInput, int index, int& related, int& physicalType) override {
    const std::vector<FakePin>& pins = isInput ? inputs_ : outputs_;
    if (index < 0 || index >= static_cast<int>(pins.size())) return false;
    if (isInput && failingInputQueries.count(index)) return false;
    related = pins[static_cast<size_t>(index)].related;
    physicalType = pins[static_cast<size_t>(index)].type;
    return true;
  }
  bool get_IsRoutedTo(int output, int& input) override {
    if (output < 0 || output >= static_cast<int>(routed_.size())) return false;
    input = routed_[static_cast<size_t>(output)];
    return true;
  }
  bool CanRoute(int output, int input) override {
    return output >= 0 && output < static_cast<int>(outputs_.size()) && input >= 0 &&
           input < static_cast<int>(inputs_.size()) && !refused.count({output, input});
  }
  bool Route(int output, int input) override {
    routes.push_back({output, input});
    if (!CanRoute(output, input)) return false;
    routed_[static_cast<size_t>(output)] = input;
    return true;
  }
  IAMCrossbar* UpstreamOfInput(int input, int& upstreamOutput) override {
    auto it = upstream.find(input);
    if (it == upstream.end()) {
      upstreamOutput = -1;
      return nullptr;
    }
    upstreamOutput = it->second.second;
    return it->second.first;
  }

 private:
  std::vector<FakePin> inputs_;
  std::vector<FakePin> outputs_;
  std::vector<int> routed_;
};

}  // namespace endo::capture::test
