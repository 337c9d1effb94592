/*
 * Keeps the process's one backend, which callers reach through a reference.
 */
#include "platform/backend/backend.h"

namespace win::backend {

namespace {

ManualBackend manual;
std::unique_ptr<Backend> installed;

} // namespace

Backend& current() { return installed ? *installed : static_cast<Backend&>(manual); }

// Destroys the backend installed before; null brings the manual one back.
void install(std::unique_ptr<Backend> backend) { installed = std::move(backend); }

void advance_manual_clock(uint32_t ms) { manual.advance(ms); }

} // namespace win::backend
