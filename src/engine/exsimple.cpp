#include "engine/exsimple.h"

#include "base/trace.h"
#include "engine/experm.h"

namespace {

void not_yet_built(const IconMessage* m, const char* work) {
    trace(TraceChannel::kernel, "icon %u: %s not yet built", nd_number_of(static_cast<NodeId>(m->icon)), work);
}

} // namespace

int exmot_executor(IconMessage* m) {
    if (m->message != EXK_MSG_ENTER) return 0;
    ex_host().update_screen();
    not_yet_built(m, "motion");
    return 0;
}

int exmov_executor(IconMessage* m) {
    if (m->message == EXK_MSG_ENTER) not_yet_built(m, "movie");
    return 0;
}

int exsnd_executor(IconMessage* m) {
    if (m->message == EXK_MSG_ENTER) not_yet_built(m, "sound");
    return 0;
}

int exvdo_executor(IconMessage* m) {
    if (m->message != EXK_MSG_ENTER) return 0;
    // Without video devices the icon only reports its start to an awaited sync point.
    not_yet_built(m, "video devices");
    experm_notify_event(1, ND_VIDEO, m->icon);
    return 0;
}
