// The log's rule for a record that would otherwise come at every call while
// one state lasts (a file that cannot be opened, a stalled lock, a save in
// place): it is said the first time, and again only once the state has
// ended and come back.
#pragma once

namespace paramstore {

class SaidOnce {
 public:
  // True the first time since the state began: the caller says it now.
  bool Due() {
    const bool due = !said;
    said = true;
    return due;
  }
  // Whether it was said in this state: for a caller that also changes what
  // it does then (a stalled lock is only tried, not waited for).
  bool Said() const { return said; }
  // The state ended: the next time it comes, it is said again.
  void End() { said = false; }

 private:
  bool said = false;
};

}  // namespace paramstore
