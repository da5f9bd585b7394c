#pragma once

#include <functional>
#include <string_view>

#include <boost/json/value.hpp>

namespace pairsweep {

// Where native events go: every page of the application, or a test's recorder.
// Called from worker threads; an implementation must be thread-safe, and a
// failed emission is its own business (callers never look at it).
using EventSink = std::function<void(std::string_view event, boost::json::value payload)>;

}  // namespace pairsweep
