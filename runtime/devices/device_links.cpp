#include "runtime/devices/device_links.h"

device_links_record device_links;
