// The process-wide time-event state, in a unit of its own: the event
// anticipation reads the next time event without pulling in the sample
// operator (which needs a compiled model).
#include "source/dsblock5/timeevents.h"

TimeEventState timeEvents = {evtNoEventReset, evtNoEventReset, 0.0};

void evtTimeEventsReset() {
  timeEvents.nextTimeEvent = evtNoEventReset;
  timeEvents.timeEventCandidate = evtNoEventReset;
  timeEvents.sampleTimeScale = 0.0;
}
