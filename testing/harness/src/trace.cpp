#include "harness/trace.hpp"

#include <utility>

namespace harness {
namespace {

thread_local std::vector<std::string> trace;

}  // namespace

ScopedTrace::ScopedTrace(std::string text) { trace.push_back(std::move(text)); }

ScopedTrace::~ScopedTrace() { trace.pop_back(); }

std::vector<std::string> current_trace() { return trace; }

}  // namespace harness
