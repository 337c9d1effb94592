#include "platform/backend/backend.h"

namespace win::backend {

namespace {

// Stands in until a real backend is installed: a clock that moves only to the deadline
// of a wait, and no input.
class ManualBackend : public Backend {
  public:
    uint32_t now() override { return clock_; }
    bool wait(std::optional<uint32_t> deadline) override {
        if (!deadline) return false;
        if (static_cast<int32_t>(*deadline - clock_) > 0) clock_ = *deadline;
        return true;
    }
    void poll() override {}
    void present() override {}
    void advance(uint32_t ms) { clock_ += ms; }

  private:
    uint32_t clock_ = 0;
};

ManualBackend manual;
std::unique_ptr<Backend> installed;

} // namespace

Backend& current() { return installed ? *installed : static_cast<Backend&>(manual); }

void install(std::unique_ptr<Backend> backend) { installed = std::move(backend); }

void advance_manual_clock(uint32_t ms) { manual.advance(ms); }

} // namespace win::backend
