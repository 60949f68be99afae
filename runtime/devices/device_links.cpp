#include "runtime/devices/device_links.h"

#include "runtime/core/events.h"

device_links_record device_links;

void device_links_connect() {
    device_links.hw_now = hw_now;
    device_links.event_schedule = event_schedule;
    device_links.event_cancel = event_cancel;
    device_links.event_set_owner = event_set_owner;
    device_links.raise_irq = raise_irq;
}
