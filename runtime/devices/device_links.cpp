#include "runtime/devices/device_links.h"

// Connected by the machine layer at every reset (runtime/machine/machine.cpp).
device_links_record device_links;
