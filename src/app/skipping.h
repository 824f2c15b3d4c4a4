// Sequences whose steps may each fail without stopping the rest (the view's refresh, the
// intake of a frame, the reset before a batch).
#pragma once

#include <exception>

namespace kelvor::app {

// Runs one step of a sequence whose failures are passed over.
template <class Step>
void Skipping(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

}  // namespace kelvor::app
